import QtQuick
import Quorvel

// A movie's or series' result card: the poster, cropped to fill, and the title under it. A
// click opens its detail page through `opener` (the PIN first for an adult one); the opener
// refuses a second opening while that page is showing.
Item {
    id: card
    property int kind: 0 // ContentsType
    property string entryId
    property string title
    property string icon
    property bool selected: false
    property real cardWidth: 150
    property EntryOpener opener
    signal hovered()
    signal clicked()

    readonly property real posterHeight: AppInfo.isFullScreen(Window.height) ? 200 : 180
    width: cardWidth
    height: body.height + 10

    function open() {
        card.clicked()
        if (card.opener)
            card.opener.openContentById(card.kind, card.entryId)
    }

    Item {
        id: body
        width: parent.width
        height: card.posterHeight + titleText.height + 14
        y: card.selected ? 0 : 10
        Behavior on y { NumberAnimation { duration: 120 } }

        BoxShadow { anchors.fill: parent; shadowWidth: 2; cornerRadius: 10 }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: card.selected ? AppColors.darkBlue : "#1E0A26"
        }
        NetworkImage {
            x: 5
            y: 5
            width: parent.width - 10
            height: card.posterHeight
            source: card.icon
            fallback: "qrc:/assets/images/default_bg.png"
            fillMode: Image.PreserveAspectCrop
        }
        Text {
            id: titleText
            y: card.posterHeight + 9
            x: 8
            width: parent.width - 16
            text: card.title
            color: "white"
            font: AppFonts.titleSmall
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            height: 2 * fontMetrics.height
            FontMetrics { id: fontMetrics; font: AppFonts.titleSmall }
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: card.hovered()
        onClicked: card.open()
    }
}
