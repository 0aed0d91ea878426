import QtQuick
import QtQuick.Controls
import Quorvel

// The page of one movie or series: card, details, buttons, and the cast or the seasons and
// episodes. Opened with "contentsType" and "content".
BackgroundWidget {
    id: screen
    focus: true
    property int contentsType: 0
    property var content
    readonly property bool large: AppInfo.isFullScreen(height)
    property alias screenState: detailState

    // The large and the compact size set.
    readonly property real cardWidth: large ? 270 : 200
    readonly property real cardHeight: large ? 400 : 300
    readonly property real descriptionSize: large ? 20 : 19
    readonly property real castSize: large ? 130 : 100
    readonly property real castGap: large ? 50 : 0
    readonly property real seasonGap: large ? 30 : 10

    ContentDetailScreenState {
        id: detailState
        contentsType: screen.contentsType
        content: screen.content
        onFocusRequested: function(part, index) {
            const list = screen.listOf(part)
            if (!list)
                return
            list.positionViewAtIndex(index, ListView.Contain)
            const item = list.itemAtIndex(index)
            if (item) {
                item.forceActiveFocus()
                screen.showOnPage(item)
            }
        }
        onScrollRequested: function(part, index, ms) {
            const list = screen.listOf(part)
            if (!list)
                return
            const item = list.itemAtIndex(index)
            const horizontal = list.orientation === ListView.Horizontal
            scroller.target = list
            scroller.property = horizontal ? "contentX" : "contentY"
            const extent = horizontal ? list.contentWidth - list.width : list.contentHeight - list.height
            const at = item ? (horizontal ? item.x : item.y) : 0
            scroller.to = Math.max(0, Math.min(at, extent)) + (horizontal ? list.originX : list.originY)
            scroller.duration = ms
            scroller.restart()
        }
    }
    NumberAnimation { id: scroller; easing.type: Easing.OutCubic }

    function listOf(part) {
        if (part === ContentDetailScreenState.CastRow) return castList
        if (part === ContentDetailScreenState.SeasonRow) return seasonList
        if (part === ContentDetailScreenState.EpisodList) return episodList
        return null
    }
    // Scrolls the page until the item is in view.
    function showOnPage(item) {
        const p = item.mapToItem(page.contentItem, 0, 0)
        if (p.y < page.contentY)
            page.contentY = p.y
        else if (p.y + item.height > page.contentY + page.height)
            page.contentY = Math.min(p.y + item.height - page.height,
                                     page.contentHeight - page.height)
    }

    StackView.onActivated: {
        screen.forceActiveFocus()
        console.info("screen", "ContentDetailScreen", "active") // diagnostics: keys reach it from now on
    }
    Keys.onPressed: function(event) {
        event.accepted = detailState.handleKeyboard(event.key, event.isAutoRepeat)
    }

    // The cover behind everything, darkened.
    Image {
        anchors.fill: parent
        visible: detailState.cover !== "" && status === Image.Ready
        source: detailState.cover
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.7) }

    Flickable {
        id: page
        anchors.fill: parent
        contentWidth: width
        contentHeight: pageColumn.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: pageColumn
            x: 40
            width: page.width - 80
            topPadding: 16
            bottomPadding: 20
            spacing: 16

            BackBtn { onClicked: detailState.goBack() }

            Row {
                spacing: 50
                // The card.
                Item {
                    width: screen.cardWidth
                    height: screen.cardHeight
                    BoxShadow { anchors.fill: parent; shadowWidth: 2; cornerRadius: 10 }
                    Rectangle { anchors.fill: parent; radius: 10; color: "grey" }
                    NetworkImage {
                        anchors.fill: parent
                        source: detailState.icon
                    }
                }
                // The details, with the buttons at the bottom.
                Item {
                    width: pageColumn.width - screen.cardWidth - 50
                    height: screen.cardHeight
                    Column {
                        width: parent.width
                        spacing: 10
                        Row {
                            spacing: 16
                            Text {
                                objectName: "detailTitle"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, pageColumn.width - screen.cardWidth - 50 - ratingRow.width - 20)
                                text: detailState.title
                                color: "white"
                                font: AppFonts.headlineSmall
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Row {
                                id: ratingRow
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                StarRating { rating: detailState.rating; count: 10; starSize: 20 }
                                Text {
                                    text: detailState.ratingText
                                    color: "white"
                                    font: AppFonts.titleMedium
                                }
                            }
                        }
                        Text {
                            visible: text !== ""
                            text: detailState.releaseDate
                            color: AppColors.unselected
                            font: AppFonts.bodyLarge
                        }
                        Text {
                            objectName: "dateAdded"
                            text: detailState.dateAdded
                            color: AppColors.unselected
                            font: AppFonts.bodyLarge
                        }
                        Text {
                            width: parent.width
                            text: detailState.description
                            color: "white"
                            font.family: AppFonts.bodyLarge.family
                            font.pixelSize: screen.descriptionSize
                            wrapMode: Text.Wrap
                            maximumLineCount: 4
                            elide: Text.ElideRight
                        }
                    }
                    Row {
                        id: buttons
                        anchors.bottom: parent.bottom
                        spacing: 16
                        NormalBtn {
                            objectName: "watchNow"
                            visible: detailState.isMovie
                            width: 180
                            height: 45
                            icon: "qrc:/assets/images/play.png"
                            title: AppInfo.text("watch_now", "Watch Now", AppInfo.revision)
                            onClicked: detailState.goToNext()
                        }
                        NormalBtn {
                            objectName: "download"
                            visible: detailState.isMovie
                            width: 240
                            height: 40
                            icon: "qrc:/assets/images/download.png"
                            title: detailState.downloadText !== ""
                                   ? detailState.downloadText
                                   : AppInfo.text("download", "Download", AppInfo.revision)
                            onClicked: detailState.download()
                        }
                        NormalBtn {
                            id: likeButton
                            objectName: "favourite"
                            visible: !detailState.isMovie
                            width: 80
                            height: 40
                            onClicked: detailState.onLike()
                            TintedImage {
                                anchors.centerIn: parent
                                size: 24
                                tint: detailState.liked ? AppColors.amber : "white"
                                source: detailState.liked ? "qrc:/assets/images/heart.png"
                                                          : "qrc:/assets/images/heart_outline.png"
                            }
                        }
                        NormalBtn {
                            objectName: "trailer"
                            visible: detailState.trailer !== ""
                            width: 150
                            height: 40
                            icon: "qrc:/assets/images/trailer.png"
                            title: AppInfo.text("trailer", "Trailer", AppInfo.revision)
                            onClicked: detailState.openTrailer()
                        }
                        NormalBtn {
                            objectName: "favouriteLast"
                            visible: detailState.isMovie
                            width: 80
                            height: 40
                            onClicked: detailState.onLike()
                            TintedImage {
                                anchors.centerIn: parent
                                size: 24
                                tint: detailState.liked ? AppColors.amber : "white"
                                source: detailState.liked ? "qrc:/assets/images/heart.png"
                                                          : "qrc:/assets/images/heart_outline.png"
                            }
                        }
                    }
                }
            }

            // A movie's cast.
            Column {
                visible: detailState.isMovie && detailState.casts.length > 0
                width: pageColumn.width
                topPadding: screen.castGap
                spacing: 8
                Text {
                    text: "Cast:"
                    color: "white"
                    font.family: AppFonts.titleMedium.family
                    font.pixelSize: 18
                }
                ListView {
                    id: castList
                    width: parent.width
                    height: screen.castSize + 60
                    orientation: ListView.Horizontal
                    spacing: 16
                    clip: true
                    keyNavigationEnabled: false
                    model: detailState.casts
                    delegate: CastItem {
                        required property var modelData
                        required property int index
                        pictureSize: screen.castSize
                        name: modelData.name
                        image: modelData.image
                        selected: detailState.isCastFocused && detailState.selectedCast === index
                        onClicked: detailState.openCast(index)
                    }
                }
            }

            // A series' seasons and episodes.
            Column {
                visible: !detailState.isMovie
                width: pageColumn.width
                spacing: screen.seasonGap
                ListView {
                    id: seasonList
                    width: parent.width
                    height: 50
                    orientation: ListView.Horizontal
                    spacing: 12
                    clip: true
                    keyNavigationEnabled: false
                    model: detailState.seasons
                    delegate: SeasonItem {
                        required property var modelData
                        required property int index
                        title: modelData.title
                        selected: detailState.selectedSeason === index
                        onClicked: detailState.selectSeason(index)
                    }
                }
                ListView {
                    id: episodList
                    width: parent.width
                    // The page is as tall as the window plus 200 for a series.
                    height: Math.max(220, screen.height + 200 - screen.cardHeight - 160)
                    spacing: 10
                    clip: true
                    keyNavigationEnabled: false
                    model: detailState.episods
                    delegate: EpisodItem {
                        required property var modelData
                        required property int index
                        width: episodList.width
                        title: modelData.title
                        icon: modelData.icon
                        overview: modelData.overview
                        progress: modelData.progress
                        download: detailState.episodDownloads[modelData.id] || ""
                        onDownloadClicked: detailState.downloadEpisod(index)
                        selected: !detailState.isSeasonFocused && detailState.selectedEpisod === index
                        onClicked: detailState.onClickEpisod(index)
                    }
                }
            }
        }
    }

    LoadingWidget { visible: detailState.isLoading }
}
