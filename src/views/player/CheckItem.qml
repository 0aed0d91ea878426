import QtQuick
import Quorvel

// A selectable row with a tick box, for the choice dialogs.
Item {
    id: row
    property string title
    property bool checked: false
    property color tickBorder: AppColors.amber
    signal tapped()
    height: 50

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: 6
        color: hover.containsMouse ? Qt.rgba(1, 1, 1, 0.24) : Qt.rgba(1, 1, 1, 0.1)
    }
    Rectangle {
        id: box
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        radius: 4
        color: "transparent"
        border.width: 2
        border.color: row.checked ? row.tickBorder : "white"
        Text {
            anchors.centerIn: parent
            visible: row.checked
            text: "\u2713"
            color: row.tickBorder
            font.pixelSize: 18
            font.bold: true
        }
    }
    Text {
        anchors.left: box.right
        anchors.leftMargin: 14
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        color: row.checked ? "white" : AppColors.unselected
        font: AppFonts.titleMedium
        elide: Text.ElideRight
    }
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }
}
