import QtQuick
import Quorvel

// The back arrow as a flat button.
Item {
    id: back
    signal clicked()
    width: 25
    height: 25
    Image {
        anchors.fill: parent
        source: "qrc:/assets/images/back_icon.png"
        fillMode: Image.PreserveAspectFit
        mipmap: true
        opacity: mouse.containsMouse ? 1 : 0.85
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        anchors.margins: -8
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: back.clicked()
    }
}
