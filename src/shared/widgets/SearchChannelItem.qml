import QtQuick
import Quorvel

// A channel's result card: the logo on a purple field and the title under it. A click opens
// the channel through `opener` (the PIN first for an adult one).
ResultCard {
    id: card
    property string entryId
    property string icon
    property real logoHeight: -1 // -1: 100 on large windows, else 80
    property EntryOpener opener

    readonly property real shownLogoHeight: logoHeight >= 0
                                            ? logoHeight
                                            : (AppInfo.isFullScreen(Window.height) ? 100 : 80)
    cardWidth: 160
    selectedBorder: true
    pictureHeight: shownLogoHeight + 35
    onClicked: if (card.opener) card.opener.openChannelById(card.entryId)

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: AppColors.accent
        NetworkImage {
            anchors.centerIn: parent
            width: parent.width - 20
            height: card.shownLogoHeight
            source: card.icon
            fallback: "qrc:/assets/images/logo.png"
            fillMode: Image.PreserveAspectFit
        }
    }
}
