import QtQuick
import Quorvel

// One episode in the episode list: its picture with the played share under it, the title and
// the overview.
Item {
    id: episodItem
    property string title
    property string icon
    property string overview
    property real progress: 0
    property bool selected: false
    // Its download in words, "" when it has none.
    property string download: ""
    signal clicked()
    signal downloadClicked()
    height: 100

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Qt.rgba(1, 0, 0, mouse.containsMouse ? 0.5 : 0.3)
        border.width: episodItem.selected ? 1 : 0
        border.color: "white"
    }
    Item {
        id: picture
        width: 140
        height: parent.height
        NetworkImage {
            anchors.fill: parent
            source: episodItem.icon
        }
        Rectangle {
            objectName: "episodProgress"
            anchors.bottom: parent.bottom
            width: 140 * Math.max(0, Math.min(1, episodItem.progress))
            height: 5
            color: "red"
        }
    }
    Column {
        anchors.left: picture.right
        anchors.leftMargin: 14
        anchors.right: downloadButton.left
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Text {
            width: parent.width
            text: episodItem.title
            color: "white"
            font: AppFonts.titleMedium
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            width: parent.width
            text: episodItem.overview
            color: AppColors.unselected
            font: AppFonts.bodyMedium
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: episodItem.clicked()
    }
    // Download (R): the icon, and what became of it.
    Item {
        id: downloadButton
        objectName: "episodDownload"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 110
        height: downloadColumn.height
        Column {
            id: downloadColumn
            width: parent.width
            spacing: 4
            TintedImage {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 28
                tint: downloadMouse.containsMouse ? AppColors.amber : "white"
                source: "qrc:/assets/images/download.png"
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: episodItem.download
                visible: text !== ""
                color: AppColors.unselected
                font: AppFonts.bodyMedium
                elide: Text.ElideRight
            }
        }
        MouseArea {
            id: downloadMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: episodItem.downloadClicked()
        }
    }
}
