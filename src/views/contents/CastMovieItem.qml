import QtQuick
import Quorvel

// A movie of a cast member's row: the poster with the title on a band along its bottom.
Item {
    id: movieItem
    property string title
    property string image
    property bool selected: false
    property real cardWidth: 150
    property real cardHeight: 210
    property real bandHeight: 35
    property real shadowSize: 1.5
    signal clicked()

    readonly property real inset: mouse.containsMouse ? 0 : 5
    width: cardWidth + 10 + 10
    height: cardHeight + 10 + 10

    Item {
        anchors.fill: parent
        anchors.margins: 5 + movieItem.inset
        BoxShadow { anchors.fill: parent; shadowWidth: movieItem.shadowSize; cornerRadius: 8 }
        Item {
            anchors.fill: parent
            clip: true
            NetworkImage {
                anchors.fill: parent
                source: movieItem.image
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: movieItem.bandHeight
                color: Qt.rgba(0, 0, 0, 0.26)
                Text {
                    anchors.centerIn: parent
                    width: parent.width - 10
                    text: movieItem.title
                    color: "white"
                    font: AppFonts.bodyMedium
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            radius: 8
            border.width: 1
            border.color: movieItem.selected ? AppColors.amber : Qt.rgba(0, 0, 0, 0.26)
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: movieItem.clicked()
    }
}
