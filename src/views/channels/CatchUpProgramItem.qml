import QtQuick
import Quorvel

// A programme of the catch-up screen: start time, "Live" or a clock when archived, title and
// up to three lines of description. The selected entry has an amber border.
Item {
    id: entry
    property string time
    property string title
    property string description
    property bool archived: false
    property bool live: false
    property bool selected: false
    signal clicked()

    implicitHeight: content.implicitHeight + 24
    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: 6
        radius: 8
        color: Qt.rgba(1, 1, 1, mouse.containsMouse ? 0.16 : 0.08)
        border.width: entry.selected ? 1.5 : 0
        border.color: AppColors.amber
    }
    Row {
        id: content
        x: 12
        y: 9
        width: entry.width - 24
        spacing: 14
        Text {
            id: timeText
            width: 90
            text: entry.time
            color: AppColors.unselected
            font.pixelSize: 15
        }
        Column {
            width: parent.width - timeText.width - parent.spacing
            spacing: 4
            Row {
                width: parent.width
                spacing: 8
                Rectangle {
                    visible: entry.live
                    width: 44
                    height: 22
                    radius: 4
                    color: "#d32f2f"
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        anchors.centerIn: parent
                        text: "Live"
                        color: "white"
                        font.pixelSize: 13
                        font.bold: true
                    }
                }
                TintedImage {
                    visible: !entry.live && entry.archived
                    size: 18
                    tint: "white"
                    anchors.verticalCenter: parent.verticalCenter
                    source: "qrc:/assets/images/timmer.png"
                }
                Text {
                    width: parent.width - 60
                    text: entry.title
                    color: "white"
                    font.pixelSize: 17
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Text {
                width: parent.width
                visible: text !== ""
                text: entry.description
                color: AppColors.unselected
                font.pixelSize: 14
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 3
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: entry.clicked()
    }
}
