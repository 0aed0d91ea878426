import QtQuick
import QtQuick.Controls
import Quorvel

// Movies or series: categories on the left, the poster grid of the chosen one on the right.
BackgroundWidget {
    id: screen
    focus: true
    property int contentsType: 0 // ContentsType: movie or series
    readonly property bool large: AppInfo.isFullScreen(height)
    property alias screenState: contentState

    ContentScreenState {
        id: contentState
        contentsType: screen.contentsType
        largeWindow: screen.large
        onFocusRequested: function(column, index, keepInView) {
            const list = column === ContentScreenState.CategoryColumn ? categoryList : grid
            if (keepInView)
                list.positionViewAtIndex(index, column === ContentScreenState.CategoryColumn
                                                ? ListView.Contain : GridView.Contain)
            const item = list.itemAtIndex(index)
            if (item)
                item.forceActiveFocus()
        }
        onScrollRequested: function(column, index, ms) {
            if (column === ContentScreenState.Grid) {
                if (grid.contentY === grid.originY)
                    return // a new list already shows from the top
                scroller.target = grid
                scroller.to = grid.originY
            } else {
                const item = categoryList.itemAtIndex(index)
                const y = item ? item.y : index * (categoryList.entryHeight + categoryList.spacing)
                scroller.target = categoryList
                scroller.to = Math.max(categoryList.originY,
                                       Math.min(y, categoryList.contentHeight - categoryList.height
                                                       + categoryList.originY))
            }
            scroller.duration = ms
            scroller.restart()
        }
    }
    NumberAnimation { id: scroller; property: "contentY"; easing.type: Easing.InBounce }
    // The grid's delegates are rebound in place: another list shows from its top at once.
    Connections {
        target: contentState.contents
        function onReplaced() {
            if (scroller.target === grid)
                scroller.stop()
            grid.positionViewAtBeginning()
        }
    }

    // The keys reach the screen as soon as it is on top.
    StackView.onActivated: {
        screen.forceActiveFocus()
        console.info("screen", "ContentScreen", "active") // diagnostics: keys reach it from now on
    }
    Keys.onPressed: function(event) {
        event.accepted = contentState.handleKeyboard(event.key, event.isAutoRepeat)
                         || searchField.takeTyping(event) // typing anywhere is the search's
    }

    // Header: back, title, search.
    Item {
        id: header
        x: 30
        y: 16
        width: parent.width - 60
        height: 50
        BackBtn {
            id: backButton
            anchors.verticalCenter: parent.verticalCenter
            onClicked: contentState.goBack()
        }
        Text {
            anchors.left: backButton.right
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: contentState.title
            color: "white"
            font.family: AppFonts.titleLarge.family
            font.weight: AppFonts.fontWeightMedium
            font.pixelSize: 25
        }
        SearchView {
            id: searchField
            objectName: "searchField"
            keyTarget: screen
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 500
            fieldHeight: 44
            kind: screen.contentsType
            primary: true
        }
    }

    LoadingWidget {
        visible: contentState.loading
        anchors.centerIn: parent
        scale: 1.5
    }

    Item {
        visible: !contentState.loading
        anchors.top: header.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right

        // Categories: one quarter of the width.
        ListView {
            id: categoryList
            readonly property real entryHeight: screen.large ? 80 : 48
            x: 30
            width: parent.width / 4 - 40
            height: parent.height - 16
            spacing: 8
            clip: true
            keyNavigationEnabled: false
            model: contentState.categories
            delegate: CategoryItem {
                required property var modelData
                required property int index
                width: categoryList.width
                height: categoryList.entryHeight
                categoryId: modelData.id
                title: modelData.title
                count: modelData.count
                kind: screen.contentsType
                large: screen.large
                borderColor: AppColors.amber
                selected: index === contentState.selectedCategory
                onSelectRequested: contentState.selectCategory(index)
            }
        }

        // The grid: three quarters of the width.
        Item {
            id: gridArea
            x: parent.width / 4
            width: parent.width * 3 / 4 - 30
            height: parent.height

            Row {
                id: gridTop
                height: 44
                spacing: 20
                OrderByBtn {
                    objectName: "orderBy"
                    anchors.verticalCenter: parent.verticalCenter
                    options: contentState.orderOptions
                    current: contentState.order
                    onChosen: function(index) { contentState.order = index }
                }
                Text {
                    objectName: "gridHeading"
                    visible: categoryList.count > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: contentState.heading
                    color: "white"
                    font: AppFonts.titleLarge
                }
            }

            GridView {
                id: grid
                objectName: "contentGrid"
                readonly property real gap: screen.large ? 10 : 0
                anchors.top: gridTop.bottom
                anchors.topMargin: 12
                width: parent.width
                height: parent.height - gridTop.height - 12
                clip: true
                keyNavigationEnabled: false
                cellWidth: width / contentState.columns
                cellHeight: cellWidth / 0.85 + 20
                cacheBuffer: cellHeight
                model: contentState.contents
                delegate: Item {
                    id: cell
                    required property int index
                    required property string title
                    required property string icon
                    required property string rating5
                    required property real progress
                    required property bool liked
                    required property bool watched
                    width: grid.cellWidth
                    height: grid.cellHeight
                    ContentItem {
                        x: grid.gap / 2
                        kind: screen.contentsType
                        tileWidth: grid.cellWidth - grid.gap
                        posterHeight: Math.min(screen.large ? 220 : 180,
                                               grid.cellHeight - 20 - 40 - 8)
                        titleBarHeight: 40
                        titleSize: 15
                        shadowSize: 2
                        scrollingTitle: false
                        title: cell.title
                        icon: cell.icon
                        rating5: cell.rating5
                        progress: cell.progress
                        liked: cell.liked
                        watched: cell.watched
                        selected: !contentState.categoryActive
                                  && contentState.selectedContent === cell.index
                        onHovered: contentState.hoverContent(cell.index)
                        onTapped: contentState.onClickContent(cell.index)
                    }
                }
            }
        }
    }
}
