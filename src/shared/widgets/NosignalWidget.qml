import QtQuick
import Quorvel

// Shown by the players when a stream fails, with one line saying why. It hides the video:
// after a zap to a failing channel the engine still holds the previous channel's last frame.
Rectangle {
    id: widget
    property string reason
    color: "black"

    Column {
        anchors.centerIn: parent
        width: Math.min(400, widget.width - 32)
        spacing: 12
        Image {
            width: parent.width
            source: "qrc:/assets/images/no_signal.png"
            fillMode: Image.PreserveAspectFit
            mipmap: true
        }
        Text {
            objectName: "noSignalReason"
            width: parent.width
            visible: text !== ""
            text: widget.reason
            color: "white"
            font: AppFonts.bodyMedium
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            style: Text.Outline
            styleColor: "black"
        }
    }
}
