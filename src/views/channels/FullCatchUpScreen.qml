import QtQuick
import QtQuick.Controls
import Quorvel

// The catch-up chain's first screen: the categories that hold archived channels.
BackgroundWidget {
    id: screen
    focus: true
    readonly property int rev: AppInfo.revision
    property alias screenState: gridState

    FullCatchUpScreenState {
        id: gridState
        large: AppInfo.isFullScreen(screen.height)
        onFocusRequested: function(index) {
            screen.forceActiveFocus()
            grid.positionViewAtIndex(index, GridView.Contain)
        }
    }
    Keys.onPressed: function(event) {
        event.accepted = gridState.handleKeyboard(event.key, event.isAutoRepeat)
    }
    StackView.onActivated: screen.forceActiveFocus()

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        height: 50
        BackBtn {
            id: back
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            onClicked: gridState.leave()
        }
        Text {
            anchors.left: back.right
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: AppInfo.text("catch_up", "Catch Up", screen.rev)
            color: "white"
            font: AppFonts.headlineMedium
        }
        SearchView {
            objectName: "searchField"
            anchors.centerIn: parent
            width: 500
            kind: 3
            primary: true
            keyTarget: screen
        }
    }

    GridView {
        id: grid
        objectName: "categoryGrid"
        visible: !gridState.loading
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 20
        clip: true
        cellWidth: width / gridState.columns
        cellHeight: 100
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        model: gridState.categories
        delegate: Item {
            id: cell
            required property int index
            required property string categoryId
            required property string title
            required property int count
            width: grid.cellWidth
            height: grid.cellHeight
            CategoryItem {
                anchors.fill: parent
                anchors.margins: 8
                categoryId: cell.categoryId
                title: cell.title
                count: cell.count
                kind: 3
                large: true
                archiveOnly: true
                borderColor: AppColors.amber
                selected: cell.index === gridState.selectedIndex
                onSelectRequested: gridState.onClickCategory(cell.index)
            }
        }
    }

    LoadingWidget { visible: gridState.loading }
}
