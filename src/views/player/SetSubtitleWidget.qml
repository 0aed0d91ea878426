import QtQuick
import Quorvel

// The content of the subtitle and audio-track dialogs: one row per choice, the pending one
// ticked; OK hands it to the control bar, CANCEL changes nothing.
FocusScope {
    id: widget
    property int dialogId: 0
    property var rows: []
    property int current: -1
    property bool subtitle: true
    property var chooser
    property int pending: current

    ListView {
        id: list
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.bottomMargin: 12
        clip: true
        model: widget.rows
        delegate: CheckItem {
            required property string modelData
            required property int index
            width: ListView.view.width
            title: modelData
            checked: index === widget.pending
            onTapped: widget.pending = index
        }
        NumberAnimation { id: scroller; target: list; property: "contentY"; duration: 300 }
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
            onClicked: {
                const position = widget.pending
                DialogService.close(widget.dialogId)
                if (position >= 0 && widget.chooser)
                    widget.chooser.chooseTrack(widget.subtitle, position)
            }
        }
        NormalBtn {
            title: AppInfo.text("cancel", "Cancel").toUpperCase()
            width: 120
            height: 42
            onClicked: DialogService.close(widget.dialogId)
        }
    }
    // After the first layout, a choice past the eighth row is shown with three rows above it.
    Timer {
        interval: 0
        running: true
        onTriggered: {
            if (widget.current > 7) {
                scroller.to = Math.min((widget.current - 3) * 50,
                                       Math.max(0, list.contentHeight - list.height))
                scroller.start()
            }
        }
    }
}
