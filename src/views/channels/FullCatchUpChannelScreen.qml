import QtQuick
import QtQuick.Controls
import Quorvel

// The catch-up chain's second screen: the archived channels of one category.
BackgroundWidget {
    id: screen
    focus: true
    property string categoryId
    readonly property int rev: AppInfo.revision
    property alias screenState: gridState

    FullCatchUpChannelScreenState {
        id: gridState
        categoryId: screen.categoryId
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
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 20
            BackBtn {
                anchors.verticalCenter: parent.verticalCenter
                onClicked: gridState.leave()
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: AppInfo.text("catch_up", "Catch Up", screen.rev)
                color: "white"
                font: AppFonts.headlineMedium
            }
            SearchView {
                objectName: "searchField"
                anchors.verticalCenter: parent.verticalCenter
                width: 500
                kind: 3
                primary: false
                keyTarget: screen
            }
            Text {
                objectName: "heading"
                anchors.verticalCenter: parent.verticalCenter
                text: gridState.heading
                color: AppColors.unselected
                font: AppFonts.titleLarge
            }
        }
    }

    GridView {
        id: grid
        objectName: "channelGrid"
        visible: !gridState.loading
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 20
        clip: true
        cellWidth: width / gridState.columns
        cellHeight: 80
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        model: gridState.channels
        delegate: CatchUpChannelItem {
            required property int index
            required property var model
            width: grid.cellWidth
            number: model.number
            title: model.title
            icon: model.icon
            height: grid.cellHeight
            selected: index === gridState.selectedIndex
            onClicked: gridState.goToPrograms(index)
        }
    }

    LoadingWidget { visible: gridState.loading }
}
