import QtQuick
import QtQuick.Controls
import Quorvel

// The main menu: featured movie, favourite channels, the six sections and the newest movies.
BackgroundWidget {
    id: screen
    focus: true
    readonly property bool large: AppInfo.isFullScreen(height)
    readonly property int rev: AppInfo.revision

    // Sizes of the large and the compact set.
    readonly property real featuredWidth: large ? 600 : 400
    readonly property real featuredHeight: large ? 340 : 200
    readonly property real menuWidth: large ? 300 : 196
    readonly property real menuHeight: large ? 200 : 130
    readonly property real tileWidth: large ? 200 : 120
    readonly property real posterHeight: large ? 280 : 180
    readonly property real titleBarHeight: large ? 36 : 28

    property alias screenState: homeState
    HomeScreenState {
        id: homeState
        Component.onCompleted: homeState.attach()
        onFocusRequested: function(row, index) {
            const item = screen.itemAt(row, index)
            if (item)
                item.forceActiveFocus()
            else
                screen.forceActiveFocus()
        }
        onScrollRequested: function(row, index, ms) {
            const list = screen.listOf(row)
            if (list)
                screen.scrollTo(list, index, ms)
        }
    }

    StackView.onActivated: console.info("screen", "HomeScreen", "active") // diagnostics

    function listOf(row) {
        if (row === HomeScreenState.ChannelsRow) return channelList
        if (row === HomeScreenState.MenuRow) return menuList
        if (row === HomeScreenState.MoviesRow) return movieList
        return null
    }
    function itemAt(row, index) {
        if (row === HomeScreenState.TopBarRow)
            return topButtons.itemAt(index)
        const list = listOf(row)
        return list ? list.itemAtIndex(index) : null
    }
    // The row scrolls until the item stands at its start (or the row's end is reached).
    function scrollTo(list, index, ms) {
        const step = list.count > 0 ? list.contentWidth / list.count : 0
        const target = Math.max(0, Math.min(index * step, list.contentWidth - list.width))
        scroller.target = list
        scroller.to = target + list.originX
        scroller.duration = ms
        scroller.restart()
    }
    NumberAnimation { id: scroller; property: "contentX"; easing.type: Easing.OutCubic }

    Keys.onPressed: function(event) {
        event.accepted = homeState.handleKeyboard(event.key, event.isAutoRepeat)
    }

    Column {
        anchors.fill: parent
        anchors.leftMargin: 30
        anchors.rightMargin: 30
        anchors.topMargin: 12
        spacing: screen.large ? 24 : 10

        // Top bar.
        Item {
            width: parent.width
            height: 50
            Image {
                anchors.verticalCenter: parent.verticalCenter
                height: 40
                source: "qrc:/assets/images/logo.png"
                fillMode: Image.PreserveAspectFit
                mipmap: true
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Repeater {
                    id: topButtons
                    // The recordings first: the settings stay at the bar's end.
                    model: ["recordings.png", "reload_icon.png", "user.png", "setting.png"]
                    delegate: IconBtn {
                        required property string modelData
                        required property int index
                        width: 46
                        height: 46
                        iconSize: 24
                        iconName: modelData
                        selected: homeState.selectedRow === HomeScreenState.TopBarRow
                                  && homeState.selectedIndex === index
                        onHovered: homeState.hover(HomeScreenState.TopBarRow, index)
                        onClicked: {
                            if (index === 0) homeState.openRecordings()
                            else if (index === 1) homeState.reload()
                            else if (index === 2) homeState.openAccount()
                            else homeState.openSettings()
                        }
                    }
                }
                TimeCounter { anchors.verticalCenter: parent.verticalCenter; leftPadding: 8 }
            }
        }

        // Featured movie and favourite channels.
        Row {
            width: parent.width
            height: screen.featuredHeight
            spacing: 24
            Item {
                width: screen.featuredWidth
                height: screen.featuredHeight
                NetworkImage {
                    id: cover
                    anchors.fill: parent
                    source: homeState.featured.icon || ""
                }
                Rectangle {
                    anchors.fill: parent
                    color: "transparent"
                    border.color: Qt.rgba(1, 1, 1, 0.2)
                    border.width: 1
                }
                NormalBtn {
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.margins: 14
                    width: 150
                    height: 40
                    hoverInset: 2
                    icon: "qrc:/assets/images/play.png"
                    // Nothing to play until the catalogue has a movie.
                    visible: homeState.featured.id !== undefined
                    title: AppInfo.text("watch_now", "Watch Now", screen.rev)
                    onClicked: homeState.watchNow()
                }
            }
            Column {
                width: parent.width - screen.featuredWidth - 24
                height: parent.height
                spacing: 6
                Text {
                    visible: homeState.channels.length > 0
                    text: AppInfo.text("favorite_channels", "Favorite Channels", screen.rev)
                    color: "white"
                    font: AppFonts.titleLarge
                }
                ListView {
                    id: channelList
                    width: parent.width
                    height: parent.height - 30
                    orientation: ListView.Horizontal
                    keyNavigationEnabled: false
                    spacing: 12
                    clip: true
                    model: homeState.channels
                    delegate: SearchChannelItem {
                        required property var modelData
                        required property int index
                        cardWidth: screen.large ? 170 : 130
                        logoHeight: screen.large ? 120 : 70
                        entryId: modelData.id
                        title: modelData.title
                        icon: modelData.icon
                        opener: homeState.opener
                        selected: homeState.selectedRow === HomeScreenState.ChannelsRow
                                  && homeState.selectedIndex === index
                        onHovered: homeState.hover(HomeScreenState.ChannelsRow, index)
                    }
                }
            }
        }

        // Menu.
        ListView {
            id: menuList
            width: parent.width
            height: screen.menuHeight
            orientation: ListView.Horizontal
            keyNavigationEnabled: false
            spacing: (width - 6 * screen.menuWidth) / 5
            interactive: contentWidth > width
            clip: true
            model: homeState.menu
            delegate: IconBtn {
                required property var modelData
                required property int index
                width: screen.menuWidth
                height: screen.menuHeight
                title: modelData.title
                iconName: modelData.icon
                iconSize: screen.large ? 70 : 50
                titleFont: AppFonts.titleMedium
                gap: 12
                fill: AppColors.accent
                selectionInset: 4
                selectedBorderColor: AppColors.amber
                shadow: true
                selected: homeState.selectedRow === HomeScreenState.MenuRow
                          && homeState.selectedIndex === index
                onHovered: homeState.hover(HomeScreenState.MenuRow, index)
                onClicked: homeState.openMenu(index)
            }
        }

        // The newest movies.
        Text {
            text: AppInfo.text("last_added_movies", "Last Added Movies", screen.rev)
            color: "white"
            font: AppFonts.titleLarge
        }
        ListView {
            id: movieList
            width: parent.width
            height: screen.posterHeight + screen.titleBarHeight + 8
            orientation: ListView.Horizontal
            keyNavigationEnabled: false
            spacing: 12
            clip: true
            model: homeState.movies
            delegate: ContentItem {
                required property var modelData
                required property int index
                kind: 0
                tileWidth: screen.tileWidth
                posterHeight: screen.posterHeight
                titleBarHeight: screen.titleBarHeight
                titleSize: screen.large ? 15 : 12
                title: modelData.title
                icon: modelData.icon
                rating5: modelData.rating
                progress: modelData.progress
                liked: modelData.liked
                watched: modelData.watched
                scrollingTitle: true
                selected: homeState.selectedRow === HomeScreenState.MoviesRow
                          && homeState.selectedIndex === index
                onHovered: homeState.hover(HomeScreenState.MoviesRow, index)
                onTapped: homeState.openMovie(index)
            }
        }
    }
    // Everything below the top bar gives way when the playlist loaded nothing.
    HomeLoadFailure {
        anchors.fill: parent
        anchors.topMargin: 12 + 50 + 10
        homeState: screen.screenState
    }

    readonly property Item recordingsButton: topButtons.itemAt(0)
    readonly property Item reloadButton: topButtons.itemAt(1)
    readonly property Item accountButton: topButtons.itemAt(2)
    readonly property Item settingsButton: topButtons.itemAt(3)
}
