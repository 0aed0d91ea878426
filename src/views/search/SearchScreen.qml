import QtQuick
import QtQuick.Controls
import Quorvel

// The global search: live channels, movies and series whose titles hold the search text.
BackgroundWidget {
    id: screen
    focus: true
    readonly property bool large: AppInfo.isFullScreen(height)
    readonly property real cardWidth: large ? 220 : 180
    property alias screenState: searchState

    SearchScreenState {
        id: searchState
        onFocusRequested: function(row, index) {
            const list = screen.listOf(row)
            const item = list ? list.itemAtIndex(index) : null
            if (item)
                item.forceActiveFocus()
        }
        onScrollRequested: function(row, index, ms) {
            const list = screen.listOf(row)
            if (!list || list.count === 0)
                return
            const step = list.contentWidth / list.count
            rowScroller.target = list
            rowScroller.to = Math.max(0, Math.min(index * step, list.contentWidth - list.width))
                             + list.originX
            rowScroller.duration = ms
            rowScroller.restart()
        }
        onPageScrollRequested: function(row, ms) {
            const block = screen.blockOf(row)
            if (!block || !block.visible)
                return
            pageScroller.to = Math.max(0, Math.min(block.y, page.contentHeight - page.height))
            pageScroller.duration = ms
            pageScroller.restart()
        }
    }
    NumberAnimation { id: rowScroller; property: "contentX"; easing.type: Easing.OutCubic }
    // The rows' cards are rebound in place: other results show from their start.
    Connections {
        target: searchState.movies
        function onReplaced() { movieRow.positionViewAtBeginning() }
    }
    Connections {
        target: searchState.series
        function onReplaced() { seriesRow.positionViewAtBeginning() }
    }
    NumberAnimation {
        id: pageScroller
        target: page
        property: "contentY"
        easing.type: Easing.InBounce
    }

    function listOf(row) {
        if (row === SearchScreenState.ChannelRow) return channelRow
        if (row === SearchScreenState.MovieRow) return movieRow
        if (row === SearchScreenState.SeriesRow) return seriesRow
        return null
    }
    function blockOf(row) {
        if (row === SearchScreenState.ChannelRow) return channelBlock
        if (row === SearchScreenState.MovieRow) return movieBlock
        if (row === SearchScreenState.SeriesRow) return seriesBlock
        return null
    }

    StackView.onActivated: {
        screen.forceActiveFocus()
        console.info("screen", "SearchScreen", "active") // diagnostics: keys reach it from now on
    }
    Keys.onPressed: function(event) {
        event.accepted = searchState.handleKeyboard(event.key, event.isAutoRepeat)
                         || searchField.takeTyping(event) // typing anywhere is the search's
    }

    Row {
        id: header
        x: 30
        y: 16
        height: 50
        spacing: 24
        BackBtn {
            anchors.verticalCenter: parent.verticalCenter
            onClicked: searchState.goBack()
        }
        SearchView {
            id: searchField
            objectName: "searchField"
            keyTarget: screen
            anchors.verticalCenter: parent.verticalCenter
            width: screen.large ? 800 : 600
            fieldHeight: 50
            kind: 5 // none
            primary: false
            iconAtStart: false
        }
    }

    LoadingWidget { visible: searchState.loading; scale: 1.5 }

    Flickable {
        id: page
        visible: !searchState.loading
        anchors.top: header.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: rows.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: rows
            x: 30
            width: page.width - 60
            spacing: 0

            Column {
                id: channelBlock
                visible: channelRow.count > 0
                width: parent.width
                spacing: 8
                Text {
                    text: AppInfo.text("live_tv", "Live TV", AppInfo.revision)
                    color: "white"
                    font: AppFonts.titleLarge
                }
                ListView {
                    id: channelRow
                    width: parent.width
                    height: screen.large ? 240 : 210
                    orientation: ListView.Horizontal
                    spacing: 14
                    clip: true
                    keyNavigationEnabled: false
                    model: searchState.channels
                    delegate: Item {
                        id: channelCell
                        required property int index
                        required property string entryId
                        required property string title
                        required property string icon
                        width: channelCard.width
                        height: channelCard.height
                        SearchChannelItem {
                            id: channelCard
                            entryId: channelCell.entryId
                            title: channelCell.title
                            icon: channelCell.icon
                            cardWidth: screen.cardWidth
                            opener: searchState.opener
                            selected: searchState.selectedRow === SearchScreenState.ChannelRow
                                      && searchState.selectedIndex === channelCell.index
                            onHovered: searchState.hover(SearchScreenState.ChannelRow,
                                                         channelCell.index)
                        }
                    }
                }
                Item { width: 1; height: 16 }
            }

            Column {
                id: movieBlock
                visible: movieRow.count > 0
                width: parent.width
                spacing: 8
                Text {
                    text: AppInfo.text("movies", "Movies", AppInfo.revision)
                    color: "white"
                    font: AppFonts.titleLarge
                }
                ListView {
                    id: movieRow
                    objectName: "movieRow"
                    width: parent.width
                    height: screen.large ? 300 : 270
                    orientation: ListView.Horizontal
                    spacing: 14
                    clip: true
                    keyNavigationEnabled: false
                    model: searchState.movies
                    delegate: Item {
                        id: movieCell
                        required property int index
                        required property string entryId
                        required property string title
                        required property string icon
                        width: movieCard.width
                        height: movieCard.height
                        SearchContentItem {
                            id: movieCard
                            kind: 0 // movie
                            entryId: movieCell.entryId
                            title: movieCell.title
                            icon: movieCell.icon
                            cardWidth: screen.cardWidth
                            opener: searchState.opener
                            selected: searchState.selectedRow === SearchScreenState.MovieRow
                                      && searchState.selectedIndex === movieCell.index
                            onHovered: searchState.hover(SearchScreenState.MovieRow, movieCell.index)
                        }
                    }
                }
                Item { width: 1; height: 16 }
            }

            Column {
                id: seriesBlock
                visible: seriesRow.count > 0
                width: parent.width
                spacing: 8
                Text {
                    text: AppInfo.text("series", "Series", AppInfo.revision)
                    color: "white"
                    font: AppFonts.titleLarge
                }
                ListView {
                    id: seriesRow
                    width: parent.width
                    height: screen.large ? 300 : 270
                    orientation: ListView.Horizontal
                    spacing: 14
                    clip: true
                    keyNavigationEnabled: false
                    model: searchState.series
                    delegate: Item {
                        id: seriesCell
                        required property int index
                        required property string entryId
                        required property string title
                        required property string icon
                        width: seriesCard.width
                        height: seriesCard.height
                        SearchContentItem {
                            id: seriesCard
                            kind: 2 // series
                            entryId: seriesCell.entryId
                            title: seriesCell.title
                            icon: seriesCell.icon
                            cardWidth: screen.cardWidth
                            opener: searchState.opener
                            selected: searchState.selectedRow === SearchScreenState.SeriesRow
                                      && searchState.selectedIndex === seriesCell.index
                            onHovered: searchState.hover(SearchScreenState.SeriesRow, seriesCell.index)
                        }
                    }
                }
                Item { width: 1; height: 16 }
            }
        }
    }
}
