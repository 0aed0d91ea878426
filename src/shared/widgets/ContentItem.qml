import QtQuick
import Quorvel

// The poster tile of a movie or series: poster, rating badge, progress bar, watched and
// favourite marks, and the title bar under the poster. A selected tile has an amber border and
// stands higher in its cell.
Item {
    id: tile
    property int kind: 0 // ContentsType
    property string title
    property string icon
    property string rating5 // "": the entry has no rating, and no badge shows
    property real progress: 0
    property bool liked: false
    property bool watched: false
    property real tileWidth: -1 // -1: 240 on large windows, else 160
    property real posterHeight: 220
    property real titleBarHeight: 36
    property real titleSize: 14
    property bool selected: false
    property real shadowSize: 0
    property bool scrollingTitle: false
    signal hovered()
    signal tapped()

    readonly property string ratingText: CardActions.ratingText(rating5)
    // The bar's red and empty shares: floor(10 p) and floor(10 (1 - p)).
    readonly property int progressShare: Math.floor(10 * progress)
    readonly property int remainingShare: Math.floor(10 * (1 - progress))
    readonly property bool showsProgress: progress > 0
    readonly property real raise: selected ? 8 : 0

    width: tileWidth >= 0 ? tileWidth : (AppInfo.isFullScreen(Window.height) ? 240 : 160)
    height: posterHeight + titleBarHeight + 8

    Item {
        id: card
        width: parent.width
        height: tile.posterHeight + tile.titleBarHeight
        y: 8 - tile.raise
        Behavior on y { NumberAnimation { duration: 120 } }

        BoxShadow {
            anchors.fill: parent
            shadowWidth: tile.shadowSize
            cornerRadius: 6
        }
        Item {
            id: frame
            anchors.fill: parent
            clip: true

            NetworkImage {
                id: poster
                objectName: "poster"
                width: parent.width
                height: tile.posterHeight
                source: tile.icon
                fallback: "qrc:/assets/images/default_bg.png"
            }
            Rectangle {
                objectName: "ratingBadge"
                visible: tile.rating5 !== ""
                anchors.left: parent.left
                anchors.bottom: poster.bottom
                anchors.margins: 6
                anchors.bottomMargin: tile.showsProgress ? 11 : 6
                width: ratingLabel.implicitWidth + 10
                height: ratingLabel.implicitHeight + 4
                radius: 3
                color: "#1565C0"
                Text {
                    id: ratingLabel
                    anchors.centerIn: parent
                    text: tile.ratingText
                    color: "white"
                    font.pixelSize: 10
                    font.weight: AppFonts.fontWeightMedium
                }
            }
            Row {
                objectName: "progressBar"
                visible: tile.showsProgress
                anchors.bottom: poster.bottom
                width: parent.width
                height: 5
                readonly property int total: Math.max(1, tile.progressShare + tile.remainingShare)
                Rectangle {
                    objectName: "progressDone"
                    width: parent.width * tile.progressShare / parent.total
                    height: parent.height
                    color: "red"
                }
                Rectangle {
                    objectName: "progressLeft"
                    width: parent.width * tile.remainingShare / parent.total
                    height: parent.height
                    color: Qt.rgba(1, 1, 1, 0.25)
                }
            }
            LikedWatchdWidget {
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 6
                width: 48
                liked: tile.liked
                watched: tile.watched
            }
            Rectangle {
                id: titleBar
                anchors.top: poster.bottom
                width: parent.width
                height: tile.titleBarHeight
                color: tile.selected ? AppColors.darkBlue : Qt.rgba(1, 1, 1, 0.08)
                clip: true
                Text {
                    id: titleText
                    objectName: "titleText"
                    readonly property bool scrolls: tile.scrollingTitle && !tile.selected
                                                    && implicitWidth > titleBar.width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    x: scrolls ? scrollX : 6
                    width: scrolls ? implicitWidth : titleBar.width - 12
                    property real scrollX: 6
                    text: tile.title
                    color: "white"
                    font.pixelSize: tile.titleSize
                    font.weight: AppFonts.fontWeightMedium
                    horizontalAlignment: Text.AlignHCenter
                    elide: scrolls ? Text.ElideNone : Text.ElideRight
                    maximumLineCount: 1
                    NumberAnimation on scrollX {
                        running: titleText.scrolls
                        loops: Animation.Infinite
                        from: titleBar.width
                        to: -titleText.implicitWidth
                        duration: Math.max(3000, (titleBar.width + titleText.implicitWidth) * 25)
                    }
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            radius: 2
            border.width: tile.selected ? 2 : 0
            border.color: AppColors.amber
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: tile.hovered()
        onClicked: tile.tapped()
    }
}
