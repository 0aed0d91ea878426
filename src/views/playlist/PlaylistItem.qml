import QtQuick
import Quorvel

// One playlist card: title, address (or "Protected"), and a "Connected" badge when in use.
FocusScope {
    id: card
    property string title
    property string subtitle
    property bool connected: false
    property bool selected: false
    property bool hovered: mouse.containsMouse
    signal tapped()

    Rectangle {
        anchors.fill: parent
        anchors.margins: card.selected || card.hovered ? 0 : 5
        radius: 10
        color: AppColors.accent
        opacity: card.selected || card.hovered ? 1 : 0.8
        border.width: card.connected ? 2 : (card.selected ? 1 : 0)
        border.color: card.connected ? AppColors.amber : "white"

        Column {
            anchors.fill: parent
            anchors.margins: 14
            spacing: 6
            Text {
                width: parent.width
                text: card.title
                color: "white"
                font: AppFonts.titleMedium
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: card.subtitle
                color: Qt.rgba(1, 1, 1, 0.7)
                font: AppFonts.bodySmall
                elide: Text.ElideMiddle
            }
        }
        Rectangle {
            visible: card.connected
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottomMargin: 10
            width: badge.implicitWidth + 20
            height: 24
            radius: 12
            color: AppColors.amber
            Text {
                id: badge
                anchors.centerIn: parent
                text: AppInfo.text("connected", "Connected", AppInfo.revision)
                color: "black"
                font: AppFonts.bodySmall
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: card.tapped()
    }
}
