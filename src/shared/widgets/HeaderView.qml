import QtQuick
import Quorvel

// A back button, the title, and an 80-wide blank on the right.
Item {
    id: header
    property string title
    signal back()
    implicitHeight: 50

    BackBtn {
        id: backButton
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        onClicked: header.back()
    }
    Text {
        anchors.left: backButton.right
        anchors.right: parent.right
        anchors.rightMargin: 80
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: header.title
        color: "white"
        font.family: AppFonts.titleMedium.family
        font.weight: AppFonts.titleMedium.weight
        font.letterSpacing: AppFonts.titleMedium.letterSpacing
        font.pixelSize: 21
        elide: Text.ElideRight
    }
}
