import QtQuick
import QtQuick.Controls
import Quorvel

// The movies of one cast member, from the movie database. Opened with "personId".
BackgroundWidget {
    id: screen
    focus: true
    property string personId
    readonly property bool large: AppInfo.isFullScreen(height)
    property alias screenState: castState

    readonly property real cardWidth: large ? 270 : 200
    readonly property real cardHeight: large ? 400 : 300
    readonly property real movieWidth: large ? 200 : 150
    readonly property real movieHeight: large ? 280 : 210
    readonly property real rowGap: large ? 50 : 10

    CastMoviesScreenState {
        id: castState
        personId: screen.personId
        onFocusRequested: function(index) {
            const item = movieRow.itemAtIndex(index)
            if (item)
                item.forceActiveFocus()
        }
    }

    StackView.onActivated: {
        screen.forceActiveFocus()
        console.info("screen", "CastMoviesScreen", "active") // diagnostics: keys reach it from now on
    }
    Keys.onPressed: function(event) {
        event.accepted = castState.handleKeyboard(event.key, event.isAutoRepeat)
    }

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.7) }

    Column {
        x: 40
        y: 16
        width: parent.width - 80
        height: parent.height - 16
        spacing: 16

        BackBtn { onClicked: castState.goBack() }

        Item {
            visible: castState.isLoading
            width: parent.width
            height: 300
            LoadingWidget {}
        }

        // No movies: say so rather than show an empty card.
        Text {
            objectName: "noMovies"
            visible: !castState.isLoading && castState.movies.length === 0
            width: parent.width
            topPadding: 120
            horizontalAlignment: Text.AlignHCenter
            text: AppInfo.text("no_cast_movies", "No movies of this person were found.",
                               AppInfo.revision)
            color: AppColors.unselected
            font: AppFonts.titleLarge
        }

        Row {
            visible: !castState.isLoading && castState.selectedIndex >= 0
            spacing: 50
            Item {
                width: screen.cardWidth
                height: screen.cardHeight
                BoxShadow { anchors.fill: parent; shadowWidth: 2; cornerRadius: 10 }
                Rectangle { anchors.fill: parent; radius: 10; color: "grey" }
                NetworkImage {
                    anchors.fill: parent
                    source: castState.selectedMovie.image || ""
                }
            }
            Item {
                width: screen.width - 80 - screen.cardWidth - 50
                height: screen.cardHeight
                Column {
                    width: parent.width
                    spacing: 10
                    Text {
                        objectName: "castMovieTitle"
                        width: parent.width
                        text: castState.selectedMovie.title || ""
                        color: "white"
                        font: AppFonts.headlineSmall
                        elide: Text.ElideRight
                    }
                    Text {
                        text: castState.selectedMovie.releaseDate || ""
                        color: AppColors.unselected
                        font: AppFonts.bodyLarge
                    }
                    Row {
                        spacing: 8
                        StarRating { rating: castState.stars; count: 5; starSize: 20 }
                        Text {
                            text: castState.starsText
                            color: "white"
                            font: AppFonts.titleMedium
                        }
                    }
                    Text {
                        width: parent.width
                        text: castState.selectedMovie.overview || ""
                        color: "white"
                        font.family: AppFonts.bodyLarge.family
                        font.pixelSize: 17
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                    }
                }
                Row {
                    anchors.bottom: parent.bottom
                    spacing: 16
                    NormalBtn {
                        objectName: "findMovie"
                        width: 180
                        height: 45
                        title: AppInfo.text("find_moive", "Find Movie", AppInfo.revision)
                        onClicked: castState.findMovie()
                    }
                    NormalBtn {
                        objectName: "castTrailer"
                        visible: (castState.selectedMovie.key || "") !== ""
                        width: 150
                        height: 40
                        icon: "qrc:/assets/images/trailer.png"
                        title: AppInfo.text("trailer", "Trailer", AppInfo.revision)
                        onClicked: castState.openTrailer()
                    }
                }
            }
        }

        ListView {
            id: movieRow
            visible: castState.movies.length > 0
            width: parent.width - 40 - 10
            x: 40
            height: screen.movieHeight + 20
            orientation: ListView.Horizontal
            clip: true
            keyNavigationEnabled: false
            model: castState.movies
            delegate: CastMovieItem {
                required property var modelData
                required property int index
                cardWidth: screen.movieWidth
                cardHeight: screen.movieHeight
                bandHeight: screen.large ? 50 : 35
                shadowSize: screen.large ? 2 : 1.5
                title: modelData.title
                image: modelData.image
                selected: castState.selectedIndex === index
                onClicked: castState.clickMovie(index)
            }
        }
    }
}
