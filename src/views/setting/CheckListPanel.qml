import QtQuick
import Quorvel

// The body of the category and history dialogs: the rows with tick boxes, then OK,
// "Select All" / "Unselect All" and CANCEL. The keys go to the list's state.
FocusScope {
    id: panel
    property var listState
    signal accepted()
    focus: true

    Keys.onPressed: function(event) {
        event.accepted = panel.listState.handleKeyboard(event.key, event.isAutoRepeat)
    }
    Connections {
        target: panel.listState
        function onFocusRequested(index) {
            list.positionViewAtIndex(index, ListView.Contain)
            const row = list.itemAtIndex(index)
            if (row)
                row.forceActiveFocus()
        }
    }

    ListView {
        id: list
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.bottomMargin: 14
        clip: true
        keyNavigationEnabled: false
        spacing: 4
        model: panel.listState
        delegate: CheckItem {
            required title
            required checked
            required highlighted
            required property int index
            width: ListView.view.width
            tickBorder: "transparent"
            onTapped: panel.listState.onClick(index)
        }
    }
    Row {
        id: buttons
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 20
        NormalBtn {
            takesKeys: true
            title: AppInfo.text("ok", "OK", AppInfo.revision).toUpperCase()
            width: 150
            height: 44
            onClicked: panel.accepted()
        }
        NormalBtn {
            takesKeys: true
            title: (panel.listState && panel.listState.allSelected
                    ? AppInfo.text("unselect_all", "Unselect All", AppInfo.revision)
                    : AppInfo.text("select_all", "Select All", AppInfo.revision)).toUpperCase()
            width: 170
            height: 44
            onClicked: panel.listState.toggleAll()
        }
        NormalBtn {
            takesKeys: true
            title: AppInfo.text("cancel", "Cancel", AppInfo.revision).toUpperCase()
            width: 150
            height: 44
            onClicked: panel.listState.cancel()
        }
    }
    Timer { interval: 0; running: true; onTriggered: panel.forceActiveFocus() }
}
