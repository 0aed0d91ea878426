import QtQuick
import QtQuick.Controls
import Quorvel

// The search field of a screen's header. Each change of the text is reported whole, at once,
// as the search text it writes (`primary`: searchTitle, else secondSearchTitle).
FocusScope {
    id: view
    property int kind: 5 // ContentsType; none on the search screen
    property bool primary: true
    property bool iconAtStart: true
    property real fieldHeight: 44
    property real textTopInset: 0
    property real iconInset: 14
    property real iconSize: 20
    // The screen whose key table the field serves: it takes the keys back when the input is
    // completed, so they never land outside the screen.
    property Item keyTarget: null
    readonly property alias text: field.text
    // For tests: the state that carries the text to the content state.
    readonly property alias fieldState: fieldState

    SearchFieldState {
        id: fieldState
        primary: view.primary
    }

    function focusField() {
        field.focus = true
        field.forceActiveFocus()
    }

    // A key the screen did not use: a printable one is typed into the field, which takes the
    // keyboard from then on. True when it was taken.
    function takeTyping(event) {
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
            return false
        const typed = event.text
        if (typed.length === 0 || typed.charCodeAt(0) < 0x20 || typed.charCodeAt(0) === 0x7f)
            return false
        focusField()
        field.insert(field.length, typed)
        field.cursorPosition = field.length
        fieldState.search(field.text)
        return true
    }

    implicitHeight: fieldHeight
    implicitWidth: 300

    TextField {
        id: field
        anchors.fill: parent
        focus: true
        // The content state's text when the field is made; after that the user types.
        Component.onCompleted: text = fieldState.stateText
        color: "white"
        font: AppFonts.bodyLarge
        verticalAlignment: TextInput.AlignVCenter
        topPadding: view.textTopInset
        bottomPadding: 0
        leftPadding: view.iconAtStart ? view.iconInset + view.iconSize + 10 : 18
        rightPadding: view.iconAtStart ? 18 : view.iconInset + view.iconSize + 10
        placeholderText: AppInfo.text("search", "Search", AppInfo.revision) + "..."
        placeholderTextColor: Qt.rgba(1, 1, 1, 0.5)
        selectByMouse: true
        // Tab belongs to the screen's key table, not to the focus chain.
        activeFocusOnTab: false
        EnterKey.type: Qt.EnterKeySearch
        background: Rectangle {
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.08)
            border.width: 1
            border.color: Qt.rgba(0.62, 0.62, 0.62, 0.6)
        }
        onTextEdited: fieldState.search(text)
        onAccepted: {
            if (view.keyTarget) {
                view.keyTarget.forceActiveFocus()
            } else {
                field.focus = false
                view.focus = false
            }
        }
    }
    TintedImage {
        anchors.verticalCenter: parent.verticalCenter
        x: view.iconAtStart ? view.iconInset : view.width - view.iconInset - width
        size: view.iconSize
        tint: Qt.rgba(1, 1, 1, 0.7)
        source: "qrc:/assets/images/search.png"
    }
}
