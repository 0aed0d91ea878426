import QtQuick
import Quorvel

// A rounded button with an optional leading icon and a one-line centred title. While the
// mouse is over it the hover inset is dropped, so it grows by the inset on each side. It takes
// no keys: they go on to the screen or dialog, whose state decides what Enter does.
FocusScope {
    id: button
    property string title
    property url icon
    property real iconGap: 8
    property color fill: AppColors.accent
    property real radius: 12
    property real shadowWidth: 0
    property color shadowColor: Qt.rgba(1, 1, 1, 0.1)
    property font titleFont: Qt.font({ family: AppFonts.titleMedium.family,
                                       weight: AppFonts.titleMedium.weight,
                                       letterSpacing: AppFonts.titleMedium.letterSpacing,
                                       pixelSize: 15 })
    property bool expandTitle: false
    property real hoverInset: 0
    // The keyboard's choice, set by the owner's C++ state: keys never reach the button itself.
    property bool highlighted: false
    readonly property bool hovered: mouse.containsMouse
    // Only where a dialog moves the keyboard between its buttons with Tab: such a button
    // takes Tab focus and Enter, Return or Space press it. Never on hover.
    property bool takesKeys: false
    signal clicked()

    activeFocusOnTab: takesKeys
    Keys.enabled: takesKeys
    Keys.onPressed: function(event) {
        if (!event.isAutoRepeat && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                    || event.key === Qt.Key_Space)) {
            event.accepted = true
            button.clicked()
        }
    }

    Item {
        id: body
        readonly property real inset: button.hovered ? 0 : button.hoverInset
        anchors.fill: parent
        anchors.margins: inset

        BoxShadow {
            anchors.fill: parent
            shadowWidth: button.shadowWidth
            lightColor: button.shadowColor
            cornerRadius: button.radius
        }
        Rectangle {
            anchors.fill: parent
            radius: button.radius
            color: button.fill
            border.color: "white"
            border.width: button.highlighted || (button.takesKeys && button.activeFocus) ? 1.5 : 0
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Qt.rgba(1, 1, 1, 0.12)
                visible: button.hovered || button.highlighted || mouse.pressed
            }
        }
        Row {
            anchors.centerIn: parent
            width: button.expandTitle ? parent.width - 20 : implicitWidth
            spacing: button.icon.toString() !== "" ? button.iconGap : 0
            Image {
                id: iconImage
                visible: button.icon.toString() !== ""
                source: button.icon
                height: label.font.pixelSize * 1.4
                width: visible ? height : 0
                fillMode: Image.PreserveAspectFit
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                text: button.title
                color: "white"
                font: button.titleFont
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignHCenter
                width: button.expandTitle ? parent.width - iconImage.width - parent.spacing
                                          : Math.min(implicitWidth, body.width - iconImage.width - 16)
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
