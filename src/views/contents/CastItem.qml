import QtQuick
import Qt5Compat.GraphicalEffects
import Quorvel

// A member of a movie's cast: the picture in a round frame, the name under it. Selected or
// under the pointer, the picture fills the frame.
Item {
    id: castItem
    property string name
    property string image
    property bool selected: false
    property real pictureSize: 100
    signal clicked()

    readonly property real frameSize: pictureSize + 15
    readonly property real inset: selected || mouse.containsMouse ? 0 : 7
    width: frameSize
    height: frameSize + 45

    Rectangle {
        id: frame
        width: castItem.frameSize
        height: castItem.frameSize
        radius: castItem.pictureSize / 2 + 10
        color: Qt.rgba(1, 1, 1, 0.08)
        clip: true
        Item {
            id: picture
            anchors.fill: parent
            anchors.margins: castItem.inset
            Image {
                id: photo
                anchors.fill: parent
                source: castItem.image
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                visible: status === Image.Ready
                sourceSize.width: Math.ceil(width)
            }
            Image {
                anchors.fill: parent
                visible: photo.status !== Image.Ready
                source: "qrc:/assets/images/default_user.png"
                fillMode: Image.PreserveAspectFit
            }
            // The picture takes the frame's round shape.
            layer.enabled: true
            layer.effect: OpacityMask {
                maskSource: Rectangle {
                    width: picture.width
                    height: picture.height
                    radius: Math.max(0, frame.radius - castItem.inset)
                }
            }
        }
        // The selection ring, over the picture that grows into it.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: castItem.selected ? 2 : 0
            border.color: AppColors.amber
        }
    }
    Text {
        anchors.top: frame.bottom
        anchors.topMargin: 4
        width: parent.width
        text: castItem.name
        color: "white"
        font: AppFonts.bodyMedium
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: castItem.clicked()
    }
}
