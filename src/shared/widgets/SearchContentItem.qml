import QtQuick
import Quorvel

// A movie's or series' result card: the poster, cropped to fill, and the title under it. A
// click opens its detail page through `opener` (the PIN first for an adult one); the opener
// refuses a second opening while that page is showing.
ResultCard {
    id: card
    property int kind: 0 // ContentsType
    property string entryId
    property string icon
    property EntryOpener opener

    pictureHeight: AppInfo.isFullScreen(Window.height) ? 200 : 180
    onClicked: if (card.opener) card.opener.openContentById(card.kind, card.entryId)

    NetworkImage {
        anchors.fill: parent
        source: card.icon
        fallback: "qrc:/assets/images/default_bg.png"
        fillMode: Image.PreserveAspectCrop
    }
}
