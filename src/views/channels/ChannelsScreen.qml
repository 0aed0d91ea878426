import QtQuick
import QtQuick.Controls
import Quorvel

// Live TV: categories, channels and the preview with its guide; the preview's player fills the
// screen on demand. The rules live in ChannelsScreenState.
BackgroundWidget {
    id: screen
    focus: true
    readonly property int rev: AppInfo.revision
    property alias screenState: channelsState
    readonly property alias channelPlayer: preview
    // A channel to play in full screen on opening (a reminder's or the guide's).
    property string startChannelId

    ChannelsScreenState {
        id: channelsState
        startChannelId: screen.startChannelId
        // The rows draw the selection; the keyboard focus leaves the search field for the
        // screen's table.
        onFocusRequested: screen.forceActiveFocus()
        onScrollRequested: function(column, index, ms) {
            screen.scrollTo(column === ChannelsScreenState.CategoryColumn ? categoryList
                                                                          : channelList,
                            index, ms)
        }
        onRevealRequested: function(column, index) {
            const list = column === ChannelsScreenState.CategoryColumn ? categoryList : channelList
            list.positionViewAtIndex(index, ListView.Contain)
        }
    }

    // The list scrolls until row `index` is its first (or its end is reached).
    function scrollTo(list, index, ms) {
        const animation = list === categoryList ? categoryScroller : channelScroller
        animation.stop()
        const from = list.contentY
        list.positionViewAtIndex(Math.max(0, index), ListView.Beginning)
        const to = list.contentY
        list.contentY = from
        animation.from = from
        animation.to = to
        animation.duration = ms
        animation.start()
    }
    NumberAnimation {
        id: categoryScroller
        target: categoryList
        property: "contentY"
        easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: channelScroller
        target: channelList
        property: "contentY"
        easing.type: Easing.OutCubic
    }

    Keys.onPressed: function(event) {
        event.accepted = channelsState.handleKeyboard(event.key, event.isAutoRepeat,
                                                      search.activeFocus)
    }
    Component.onCompleted: {
        channelsState.attachPlayer(preview.playerState)
        // The player's layer takes the focus when it is made; the screen's table comes first.
        Qt.callLater(function() { screen.forceActiveFocus() })
    }
    StackView.onActivated: screen.forceActiveFocus()

    AfterLayoutMixin { onAfterFirstLayout: channelsState.afterFirstLayout() }

    LoadingWidget {
        visible: channelsState.loading
        scale: 1.5
    }

    Item {
        id: columns
        anchors.fill: parent
        visible: !channelsState.loading && !channelsState.isPlayerFullScreen

        // Header: back, title, search.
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
                onClicked: channelsState.goBack()
            }
            Text {
                anchors.left: back.right
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: AppInfo.text("live", "Live", screen.rev)
                color: "white"
                font: AppFonts.headlineMedium
            }
            SearchView {
                id: search
                objectName: "channelSearch"
                anchors.centerIn: parent
                width: 500
                kind: 3
                primary: true
                keyTarget: screen
            }
            TimeCounter {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Item {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            anchors.margins: 20
            readonly property real listsWidth: width * 5 / 9

            ListView {
                id: categoryList
                objectName: "categoryList"
                x: 0
                width: body.listsWidth * 4 / 9 - 10
                height: parent.height
                clip: true
                spacing: 6
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                model: channelsState.categories
                delegate: CategoryItem {
                    required property int index
                    required property var model
                    width: categoryList.width
                    height: 48
                    categoryId: model.categoryId
                    title: model.title
                    count: model.count
                    kind: 3
                    selected: index === channelsState.selectedCategoryIndex
                    borderColor: AppColors.amber
                    onSelectRequested: channelsState.categoryClicked(index)
                }
            }

            ListView {
                id: channelList
                objectName: "channelList"
                x: categoryList.width + 10
                width: body.listsWidth * 5 / 9 - 10
                height: parent.height
                clip: true
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                model: channelsState.channels
                delegate: ChannelItem {
                    required property int index
                    required property var model
                    width: channelList.width
                    number: model.number
                    title: model.title
                    icon: model.icon
                    archived: model.archived
                    liked: model.liked
                    sources: model.sources
                    selected: index === channelsState.selectedChannelIndex
                    onClicked: channelsState.channelClicked(index)
                }
            }

            // The preview, its title, guide and buttons.
            Column {
                id: panel
                x: body.listsWidth + 10
                width: body.width - body.listsWidth - 10
                spacing: 10
                visible: channelsState.hasChannel
                Item {
                    id: previewSlot
                    width: panel.width
                    height: Math.round(panel.width * 9 / 16)
                    MouseArea {
                        anchors.fill: parent
                        z: 2
                        enabled: !channelsState.isPlayerFullScreen
                        cursorShape: Qt.PointingHandCursor
                        onClicked: channelsState.enlarge()
                    }
                }
                Text {
                    width: panel.width
                    text: channelsState.channelTitle
                    color: "white"
                    font: AppFonts.headlineSmall
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: channelsState.shownPrograms.length > 0 ? 2 : 6
                }
                Repeater {
                    model: channelsState.shownPrograms
                    delegate: ProgramItem {
                        required property var modelData
                        width: panel.width
                        time: modelData.time
                        title: modelData.title
                        first: modelData.first
                    }
                }
                Row {
                    anchors.right: parent.right
                    spacing: 12
                    NormalBtn {
                        objectName: "guideButton"
                        width: 120
                        height: 40
                        title: AppInfo.text("tv_guide", "TV Guide", screen.rev)
                        onClicked: channelsState.openGuide()
                    }
                    NormalBtn {
                        width: 120
                        height: 40
                        title: AppInfo.text("catch_up", "Catch Up", screen.rev)
                        onClicked: channelsState.onCatchUp()
                    }
                    NormalBtn {
                        width: 180
                        height: 40
                        title: channelsState.channelLiked
                               ? AppInfo.text("remove_favorites", "Remove from Favorite", screen.rev)
                               : AppInfo.text("add_to_favorite", "Add to Favorite", screen.rev)
                        onClicked: channelsState.toggleFavorite()
                    }
                }
            }
        }
    }

    // One player and one video item for the screen's life: moved between the preview and the
    // whole screen, never made again.
    ChannelPlayer {
        id: preview
        objectName: "channelPlayer"
        parent: channelsState.isPlayerFullScreen ? screen : previewSlot
        anchors.fill: parent
        visible: channelsState.hasChannel && !channelsState.loading
        player: channelsState.player
        kind: 3
        ownerRefresh: true
    }

    // A red dot and the time recorded while the playing channel is recorded.
    Rectangle {
        objectName: "recordingMark"
        parent: preview
        visible: channelsState.recordingText !== ""
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: channelsState.isPlayerFullScreen ? 30 : 10
        z: 10
        width: recordingRow.implicitWidth + 20
        height: 34
        radius: 17
        color: Qt.rgba(0, 0, 0, 0.6)
        Row {
            id: recordingRow
            anchors.centerIn: parent
            spacing: 8
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                radius: 7
                color: "#e53935"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: channelsState.recordingText
                color: "white"
                font.pixelSize: 18
                font.bold: true
            }
        }
    }

    // The channel number being typed.
    Rectangle {
        visible: channelsState.typedNumber !== ""
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 100
        anchors.rightMargin: 30
        z: 10
        width: Math.max(90, numberText.implicitWidth + 40)
        height: 70
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.7)
        border.color: AppColors.amber
        border.width: 1.5
        Text {
            id: numberText
            objectName: "typedNumber"
            anchors.centerIn: parent
            text: channelsState.typedNumber
            color: "white"
            font.pixelSize: 40
            font.bold: true
        }
    }
}
