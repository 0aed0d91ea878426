import QtQuick
import Quorvel
import Quorvel.Player

// Plays one movie or episode. Pushed with "kind" and the item: "record" (the catalogue
// record) or plain values ("contentId", "title", "extension", "m3uUrl", "categoryId",
// "seriesId", "progress"), or a ready "url".
FocusScope {
    id: screen
    property int kind: 0
    property var record
    property string url
    property string contentId
    property string title
    property string extension
    property string m3uUrl
    property string categoryId
    property string seriesId
    property real progress: -1

    PlayerScreenState {
        id: page
        kind: screen.kind
        record: screen.record
        url: screen.url
        contentId: screen.contentId
        title: screen.title
        extension: screen.extension
        m3uUrl: screen.m3uUrl
        categoryId: screen.categoryId
        seriesId: screen.seriesId
        Component.onCompleted: if (screen.progress >= 0) page.progress = screen.progress
    }

    Rectangle { anchors.fill: parent; color: "black" }

    MpvVideoItem {
        id: video
        anchors.fill: parent
        player: page.player
    }

    PlayerControlBar {
        id: controls
        objectName: "controls"
        anchors.fill: parent
        barState: page.controlBar
        video: video
        focus: !page.episodListOpen
    }

    Loader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: page.episodListOpen
        focus: active
        sourceComponent: PlayerEpisodList { listState: page.episodList }
        onActiveChanged: if (!active) controls.forceActiveFocus()
    }
}
