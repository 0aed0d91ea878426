import QtQuick
import Quorvel

// The frame of a search result card: a picture area over a title of at most two lines, on a
// dark ground with curved corners and a light shadow. Selected, it stands higher, turns dark
// blue and, with `selectedBorder`, shows an amber border.
Item {
    id: card
    property string title
    property bool selected: false
    property bool selectedBorder: false
    property real cardWidth: 150
    property real pictureHeight: 100
    // The picture, placed in an area `pictureHeight` high.
    default property alias picture: pictureArea.data
    signal hovered()
    signal clicked()

    width: cardWidth
    height: body.height + 10

    Item {
        id: body
        width: parent.width
        height: pictureArea.height + titleText.height + 16
        y: card.selected ? 0 : 10
        Behavior on y { NumberAnimation { duration: 120 } }

        BoxShadow { anchors.fill: parent; shadowWidth: 2; cornerRadius: 10 }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: card.selected ? AppColors.darkBlue : "#1E0A26"
            border.width: card.selected && card.selectedBorder ? 2 : 0
            border.color: AppColors.amber
        }
        Item {
            id: pictureArea
            x: 6
            y: 6
            width: parent.width - 12
            height: card.pictureHeight
        }
        Text {
            id: titleText
            anchors.top: pictureArea.bottom
            anchors.topMargin: 4
            x: 8
            width: parent.width - 16
            height: 2 * fontMetrics.height
            text: card.title
            color: "white"
            font: AppFonts.titleSmall
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            FontMetrics { id: fontMetrics; font: AppFonts.titleSmall }
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: card.hovered()
        onClicked: card.clicked()
    }
}
