import QtQuick
import Quorvel

// A past programme of a channel on a player of its own; its back action closes the page.
FocusScope {
    id: page
    property string channelId

    Rectangle { anchors.fill: parent; color: "black" }

    ChannelPlayer {
        id: programPlayer
        objectName: "channelPlayer"
        anchors.fill: parent
        kind: 4
        focus: true
    }
    ProgramPlayerScreenState {
        channelId: page.channelId
        playerState: programPlayer.playerState
    }
}
