import QtQuick
import Quorvel

// One season of a series in the season row.
Item {
    id: seasonItem
    property string title
    property bool selected: false
    signal clicked()
    width: 150
    height: 50

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Qt.rgba(1, 0, 0, 0.3)
        border.width: seasonItem.selected ? 1 : 0
        border.color: AppColors.amber
    }
    Text {
        anchors.centerIn: parent
        width: parent.width - 12
        text: seasonItem.title
        color: "white"
        font: AppFonts.titleSmall
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: seasonItem.clicked()
    }
}
