import QtQuick
import Quorvel

// The content of the subtitle and audio-track dialogs: one row per choice, the pending one
// ticked. The choice, OK, CANCEL, the opening scroll and the keys live in
// SetSubtitleWidgetState.
FocusScope {
    id: widget
    property int dialogId: 0
    property var rows: []
    property int current: -1
    property bool subtitle: true
    property bool source: false
    property var chooser: null
    readonly property alias widgetState: choiceState

    focus: true
    Keys.onPressed: function(event) {
        event.accepted = choiceState.handleKeyboard(event.key, event.isAutoRepeat)
    }

    SetSubtitleWidgetState {
        id: choiceState
        dialogId: widget.dialogId
        rows: widget.rows
        current: widget.current
        subtitle: widget.subtitle
        source: widget.source
        chooser: widget.chooser
        onScrollRequested: function(index, ms) {
            scroller.to = Math.min(index * 50, Math.max(0, list.contentHeight - list.height))
            scroller.duration = ms
            scroller.start()
        }
        onShowRequested: function(index) { list.positionViewAtIndex(index, ListView.Contain) }
    }

    ListView {
        id: list
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.bottomMargin: 12
        clip: true
        keyNavigationEnabled: false
        model: widget.rows
        delegate: CheckItem {
            required property string modelData
            required property int index
            width: ListView.view.width
            title: modelData
            checked: index === choiceState.pending
            onTapped: choiceState.tap(index)
        }
        NumberAnimation { id: scroller; target: list; property: "contentY" }
    }
    Row {
        id: buttons
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 30
        NormalBtn {
            title: AppInfo.text("ok", "OK").toUpperCase()
            width: 120
            height: 42
            onClicked: choiceState.accept()
        }
        NormalBtn {
            title: AppInfo.text("cancel", "Cancel").toUpperCase()
            width: 120
            height: 42
            onClicked: choiceState.cancel()
        }
    }
    AfterLayoutMixin { onAfterFirstLayout: choiceState.afterFirstLayout() }
}
