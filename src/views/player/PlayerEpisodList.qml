import QtQuick
import Quorvel

// The strip of the season's episodes at the bottom of the player. Reports through its state.
FocusScope {
    id: strip
    required property PlayerEpisodListState listState
    readonly property bool large: AppInfo.isFullScreen(Window.height)
    readonly property int itemWidth: large ? 200 : 180
    readonly property int itemHeight: large ? 180 : 110
    readonly property int titleHeight: large ? 60 : 50
    height: large ? 260 : 240
    focus: true

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.87) }

    ListView {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 10
        height: strip.itemHeight + 10
        orientation: ListView.Horizontal
        clip: true
        focus: true
        model: strip.listState.episods
        delegate: PlayerEpisodItem {
            required property var modelData
            required property int index
            episod: modelData
            width: strip.itemWidth + 10
            height: strip.itemHeight + 10
            titleHeight: strip.titleHeight
            highlighted: index === strip.listState.index
            onTapped: strip.listState.selectEpisod(index)
        }
        Keys.onPressed: function(event) {
            event.accepted = strip.listState.handleKeyboard(event.key, event.isAutoRepeat)
        }
        onActiveFocusChanged: if (activeFocus) strip.listState.episodscrollMove()
        NumberAnimation {
            id: scroller
            target: row
            property: "contentX"
            easing.type: Easing.InOutCubic
        }
    }
    Connections {
        target: strip.listState
        function onScrollRequested(position, milliseconds) {
            scroller.stop()
            scroller.to = Math.min(position * (strip.itemWidth + 10),
                                   Math.max(0, row.contentWidth - row.width))
            scroller.duration = milliseconds
            scroller.start()
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: 40
        height: 40
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: "\u25BC"
        color: "white"
        font.pixelSize: 26
        MouseArea { anchors.fill: parent; onClicked: strip.listState.close() }
    }
    // After the first layout: highlight the playing episode.
    Timer { interval: 0; running: true; onTriggered: { strip.listState.afterFirstLayout(); row.forceActiveFocus() } }
}
