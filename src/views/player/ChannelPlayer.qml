import QtQuick
import Quorvel
import Quorvel.Player

// A live channel or a catch-up programme, on the owner's player or on its own. The owner
// hands in the channel and guide through `playerState` (C++) and answers its signals.
FocusScope {
    id: root
    property var player: null
    property int kind: 3
    property bool play: true
    property bool ownerRefresh: false
    readonly property alias playerState: channelState

    ChannelPlayerState {
        id: channelState
        player: root.player
        kind: root.kind
        play: root.play
        ownerRefresh: root.ownerRefresh
    }
    Component.onCompleted: channelState.rebuild()

    Rectangle { anchors.fill: parent; color: "black" }

    MpvVideoItem {
        id: video
        anchors.fill: parent
        player: channelState.player
    }

    PlayerControlBar {
        anchors.fill: parent
        barState: channelState.controlBar
        video: video
        focus: true
    }
}
