import QtQuick
import Quorvel

// A day of the catch-up screen: the weekday, and the date under it; amber when selected.
Item {
    id: day
    property string weekday
    property string date
    property bool selected: false
    signal clicked()

    implicitHeight: 70
    Rectangle {
        anchors.fill: parent
        anchors.margins: 3
        radius: 8
        color: Qt.rgba(1, 1, 1, mouse.containsMouse ? 0.16 : 0)
    }
    Column {
        anchors.centerIn: parent
        spacing: 2
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: day.weekday
            color: day.selected ? AppColors.amber : "white"
            font.pixelSize: 18
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: day.date
            color: day.selected ? AppColors.amber : "white"
            font.pixelSize: 18
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: day.clicked()
    }
}
