import QtQuick
import Quorvel

// One row of the channel column: number, logo, clock when archived, title, star when liked.
// Hovered rows are lighter and a little larger; the selected row has an amber border.
Item {
    id: row
    property int number: 0
    property string title
    property string icon
    property bool archived: false
    property bool liked: false
    // "2 sources" when the channel has several entries in the list.
    property string sources
    property bool selected: false
    readonly property bool hovered: mouse.containsMouse
    signal clicked()

    height: hovered ? 60 : 55

    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: 5
        radius: 8
        color: Qt.rgba(1, 1, 1, row.hovered ? 0.24 : 0.10)
        border.width: row.selected ? 1.5 : 0
        border.color: AppColors.amber
    }
    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -2.5
        spacing: 8
        Text {
            id: numberText
            width: 40
            anchors.verticalCenter: parent.verticalCenter
            text: row.number
            color: row.selected ? "white" : AppColors.unselected
            font.pixelSize: row.hovered ? 18 : 17
        }
        Item {
            width: 25
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            // Through the shared picture, as every other screen's logos and posters.
            NetworkImage {
                id: logo
                objectName: "channelLogo"
                anchors.fill: parent
                source: row.icon
                fillMode: Image.PreserveAspectFit
                fallback: ""
                visible: ready
            }
            Image {
                anchors.centerIn: parent
                width: 20
                height: 15
                visible: !logo.ready
                source: "qrc:/assets/images/logo.png"
                fillMode: Image.PreserveAspectFit
            }
        }
        TintedImage {
            visible: row.archived
            size: 18
            anchors.verticalCenter: parent.verticalCenter
            tint: AppColors.unselected
            source: "qrc:/assets/images/timmer.png"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - numberText.width - 25 - (row.archived ? 26 : 0)
                   - (row.liked ? 28 : 0) - (sourcesMark.visible ? sourcesMark.width + 8 : 0)
                   - parent.spacing * 3
            text: row.title
            color: "white"
            font.pixelSize: row.hovered ? 18 : 17
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            id: sourcesMark
            objectName: "sourcesMark"
            visible: row.sources.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: row.sources
            color: AppColors.unselected
            font.pixelSize: 12
        }
        TintedImage {
            visible: row.liked
            size: 20
            anchors.verticalCenter: parent.verticalCenter
            tint: AppColors.amber
            source: "qrc:/assets/images/star.png"
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.clicked()
    }
}
