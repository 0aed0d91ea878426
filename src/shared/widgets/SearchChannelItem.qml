import QtQuick
import Quorvel

// A channel's result card: the logo on a purple field and the title under it. A click opens
// the channel through `opener` (the PIN first for an adult one).
Item {
    id: card
    property string entryId
    property string title
    property string icon
    property bool selected: false
    property real cardWidth: 160
    property real logoHeight: -1 // -1: 100 on large windows, else 80
    property EntryOpener opener
    signal hovered()
    signal clicked()

    readonly property real shownLogoHeight: logoHeight >= 0
                                            ? logoHeight
                                            : (AppInfo.isFullScreen(Window.height) ? 100 : 80)
    width: cardWidth
    height: body.height + 10

    function open() {
        card.clicked()
        if (card.opener)
            card.opener.openChannelById(card.entryId)
    }

    Item {
        id: body
        width: parent.width
        height: field.height + titleText.height + 16
        y: card.selected ? 0 : 10
        Behavior on y { NumberAnimation { duration: 120 } }

        BoxShadow { anchors.fill: parent; shadowWidth: 2; cornerRadius: 10 }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: card.selected ? AppColors.darkBlue : "#1E0A26"
            border.width: card.selected ? 2 : 0
            border.color: AppColors.amber
        }
        Rectangle {
            id: field
            x: 6
            y: 6
            width: parent.width - 12
            height: card.shownLogoHeight + 35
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
        Text {
            id: titleText
            anchors.top: field.bottom
            anchors.topMargin: 4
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
