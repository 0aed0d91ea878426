import QtQuick
import Quorvel

// The offer of a reminder that is due: shown over every screen; Enter switches to the channel
// while it shows, other keys go on to the screen.
Item {
    id: host

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: ReminderBook.offering
        onActivated: ReminderBook.acceptOffer()
    }

    Rectangle {
        objectName: "reminderOffer"
        visible: ReminderBook.offering
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 60
        width: Math.min(parent.width - 80, offer.implicitWidth + 48)
        height: offer.implicitHeight + 28
        radius: 12
        color: AppColors.seed
        border.color: AppColors.amber
        border.width: 2
        Text {
            id: offer
            anchors.centerIn: parent
            width: Math.min(implicitWidth, host.width - 128)
            text: ReminderBook.offerText
            color: "white"
            font: AppFonts.titleMedium
            wrapMode: Text.WordWrap
        }
        MouseArea {
            anchors.fill: parent
            onClicked: ReminderBook.acceptOffer()
        }
    }
}
