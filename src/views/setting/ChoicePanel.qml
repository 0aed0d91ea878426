import QtQuick
import Quorvel

// The body of the choice panels: one row per choice with an amber tick border, then OK and
// CANCEL. The keys go to the panel's state.
FocusScope {
    id: choicePanel
    property int dialogId: 0
    property int kind: SettingChoiceState.TimeFormat
    focus: true

    Keys.onPressed: function(event) {
        event.accepted = choiceState.handleKeyboard(event.key, event.isAutoRepeat)
    }
    SettingChoiceState {
        id: choiceState
        panel: choicePanel.kind
        dialogId: choicePanel.dialogId
        onFocusRequested: function(index) {
            list.positionViewAtIndex(index, ListView.Contain)
            const row = list.itemAtIndex(index)
            if (row)
                row.forceActiveFocus()
        }
        onScrollRequested: function(index, milliseconds) {
            scroller.to = Math.max(0, Math.min(index * (48 + list.spacing),
                                               list.contentHeight - list.height))
            scroller.duration = milliseconds
            scroller.start()
        }
    }

    ListView {
        id: list
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.bottomMargin: 8
        clip: true
        keyNavigationEnabled: false
        spacing: 2
        model: choiceState.rows
        delegate: CheckItem {
            required property string modelData
            required property int index
            width: ListView.view.width
            height: 48
            title: modelData
            checked: index === choiceState.chosen
            highlighted: index === choiceState.highlighted
            onTapped: choiceState.onClick(index)
        }
        NumberAnimation { id: scroller; target: list; property: "contentY" }
    }
    Row {
        id: buttons
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 30
        NormalBtn {
            takesKeys: true
            title: AppInfo.text("ok", "OK", AppInfo.revision).toUpperCase()
            width: 150
            height: 40
            onClicked: choiceState.ok()
        }
        NormalBtn {
            takesKeys: true
            title: AppInfo.text("cancel", "Cancel", AppInfo.revision).toUpperCase()
            width: 150
            height: 40
            onClicked: choiceState.cancel()
        }
    }
    Component.onCompleted: Qt.callLater(function() {
        choicePanel.forceActiveFocus()
        choiceState.afterFirstLayout()
    })
}
