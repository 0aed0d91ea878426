import QtQuick
import Quorvel

// A selectable row of the choice dialogs: the title, then a tick box (filled blue when
// ticked). Lighter while highlighted or under the pointer; while ticked a thin border in the
// tick colour.
Item {
    id: row
    property string title
    property bool checked: false
    property bool highlighted: false
    property color tickBorder: AppColors.amber
    signal tapped()
    height: 50

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: 6
        color: row.highlighted || hover.containsMouse ? Qt.rgba(1, 1, 1, 0.24)
                                                      : Qt.rgba(1, 1, 1, 0.1)
        border.width: row.checked ? 1 : 0
        border.color: row.tickBorder
    }
    Text {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: box.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        color: row.checked || row.highlighted ? "white" : AppColors.unselected
        font: AppFonts.titleMedium
        elide: Text.ElideRight
    }
    Rectangle {
        id: box
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        radius: 4
        color: row.checked ? "#2196F3" : "transparent"
        border.width: 2
        border.color: row.checked ? "#2196F3" : "white"
        Text {
            anchors.centerIn: parent
            visible: row.checked
            text: "\u2713"
            color: "white"
            font.pixelSize: 16
            font.bold: true
        }
    }
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }
}
