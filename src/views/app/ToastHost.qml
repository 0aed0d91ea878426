import QtQuick
import QtQuick.Controls
import Quorvel

// Shows the floating messages of ToastService, one at a time, over everything else, open
// dialogs included (a dialog's own messages stand above its dimmed backdrop).
Item {
    id: host
    parent: Overlay.overlay
    z: 1000

    Rectangle {
        id: toast
        property int shownFor: 1000
        visible: opacity > 0
        opacity: 0
        width: 300
        height: label.implicitHeight + 20
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.3)
        x: (host.width - width) / 2

        Text {
            id: label
            anchors.centerIn: parent
            width: parent.width - 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "white"
            font: AppFonts.bodyLarge
        }
        Behavior on opacity { NumberAnimation { duration: 150 } }
        Timer {
            id: hideTimer
            interval: toast.shownFor
            onTriggered: toast.opacity = 0
        }
    }

    Connections {
        target: ToastService
        function onToastRequested(text, bottom, milliseconds, width) {
            label.text = text
            toast.width = width
            toast.y = host.height - ToastService.bottomDistance(bottom, host.height) - toast.height
            toast.shownFor = milliseconds
            toast.opacity = 1
            hideTimer.restart()
        }
    }
}
