import QtQuick
import Quorvel

// One episode of the strip: its picture and, under it, its title in at most two lines.
Item {
    id: item
    property var episod: ({})
    property bool highlighted: false
    property int titleHeight: 50
    signal tapped()

    Rectangle {
        id: body
        anchors.fill: parent
        anchors.margins: hover.containsMouse ? 0 : 5
        color: AppColors.panel
        border.width: item.highlighted ? 1 : 0
        border.color: AppColors.amber
        NetworkImage {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: title.top
            anchors.margins: 1
            source: item.episod.icon || ""
        }
        Text {
            id: title
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: item.titleHeight
            padding: 4
            text: item.episod.title || ""
            color: "white"
            font.pixelSize: 14
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: item.tapped()
    }
}
