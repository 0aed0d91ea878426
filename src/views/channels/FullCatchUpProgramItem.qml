import QtQuick
import Quorvel

// An archived programme of the catch-up chain: title, and a clock with start and stop times.
Item {
    id: entry
    property string title
    property string time
    property bool selected: false
    signal clicked()

    implicitHeight: 80
    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: 6
        radius: 8
        color: Qt.rgba(1, 1, 1, mouse.containsMouse ? 0.24 : 0.10)
        border.width: entry.selected ? 1.5 : 0
        border.color: "white"
    }
    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -3
        spacing: 6
        Text {
            width: parent.width
            text: entry.title
            color: "white"
            font.pixelSize: 20
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Row {
            spacing: 8
            TintedImage {
                size: 16
                tint: AppColors.unselected
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/assets/images/timmer.png"
            }
            Text {
                text: entry.time
                color: AppColors.unselected
                font.pixelSize: 15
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
