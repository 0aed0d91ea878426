import QtQuick
import Quorvel

// One entry of a category column: the title and the number of items it holds. Large: title
// and an icon, a divider, then the count and the kind word; compact: title and count. An adult
// category asks for the PIN before its select action runs.
Item {
    id: item
    property string categoryId
    property string title // the category's own title
    property int kind: 3  // ContentsType
    property int count: 0 // catalogue::countCategoryItems for this category
    property bool selected: false
    property bool large: false
    property color borderColor: "white"
    property bool archiveOnly: false
    readonly property bool hovered: mouse.containsMouse
    readonly property string shownTitle: CardActions.categoryTitle(categoryId, title,
                                                                    AppInfo.revision)
    signal selectRequested()

    function activate() {
        // Asked for entering an adult category, not again while it is the open one.
        if (AppInfo.isAdult(item.title) && !item.selected)
            CardActions.askPin(function() { item.selectRequested() })
        else
            item.selectRequested()
    }

    implicitHeight: large ? 80 : 48

    Rectangle {
        id: body
        anchors.fill: parent
        radius: 8
        color: Qt.rgba(1, 1, 1, item.hovered ? 0.24 : 0.10)
        border.width: item.selected ? 1.5 : 0
        border.color: item.borderColor
    }

    Column {
        visible: item.large
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6
        Item {
            width: parent.width
            height: 24
            Text {
                anchors.left: parent.left
                anchors.right: largeIcon.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: item.shownTitle
                color: "white"
                font: AppFonts.titleMedium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            TintedImage {
                id: largeIcon
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                size: 20
                tint: "white"
                source: "qrc:/assets/images/" + (item.archiveOnly ? "epg_icon.png" : "connection.png")
            }
        }
        Rectangle { width: parent.width; height: 1; color: "white" }
        Text {
            objectName: "largeCount"
            text: item.count + " " + CardActions.kindWord(item.kind, AppInfo.revision)
            color: AppColors.unselected
            font: AppFonts.bodyMedium
        }
    }

    Item {
        visible: !item.large
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        Text {
            anchors.left: parent.left
            anchors.right: compactCount.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: item.shownTitle
            color: item.selected ? "white" : AppColors.unselected
            font: AppFonts.titleSmall
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            id: compactCount
            objectName: "compactCount"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: item.count
            color: item.selected ? "white" : AppColors.unselected
            font: AppFonts.bodyMedium
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: item.activate()
    }
}
