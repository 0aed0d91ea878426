import QtQuick
import Quorvel

// A channel tile of the catch-up chain: number, logo, clock, title and an arrow.
Item {
    id: tile
    property int number: 0
    property string title
    property string icon
    property bool selected: false
    readonly property bool hovered: mouse.containsMouse
    signal clicked()

    implicitHeight: 80
    Rectangle {
        anchors.fill: parent
        anchors.margins: 5
        radius: 10
        color: Qt.rgba(1, 1, 1, tile.hovered ? 0.24 : 0.10)
        border.width: tile.selected ? 1.5 : 0
        border.color: AppColors.amber
    }
    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Text {
            id: numberText
            width: 36
            anchors.verticalCenter: parent.verticalCenter
            text: tile.number
            color: AppColors.unselected
            font.pixelSize: 17
        }
        NetworkImage {
            width: 40
            height: 40
            anchors.verticalCenter: parent.verticalCenter
            source: tile.icon
            fallback: "qrc:/assets/images/logo.png"
            fillMode: Image.PreserveAspectFit
        }
        TintedImage {
            size: 18
            tint: "white"
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/assets/images/timmer.png"
        }
        Text {
            width: parent.width - numberText.width - 40 - 18 - 24 - parent.spacing * 4
            anchors.verticalCenter: parent.verticalCenter
            text: tile.title
            color: "white"
            font.pixelSize: 17
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Image {
            width: 18
            height: 18
            rotation: 180
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/assets/images/back_icon.png"
            fillMode: Image.PreserveAspectFit
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.clicked()
    }
}
