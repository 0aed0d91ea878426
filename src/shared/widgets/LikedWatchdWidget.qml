import QtQuick
import QtQuick.Shapes
import Quorvel

// The watched mark (an eye, left) and the favourite mark (a star, right), amber when set.
Item {
    id: marks
    property bool liked: false
    property bool watched: false
    implicitHeight: 20

    TintedImage {
        objectName: "watchedMark"
        anchors.left: parent.left
        size: 20
        source: "qrc:/assets/images/watched.png"
        tint: AppColors.amber
        visible: marks.watched
    }
    TintedImage {
        objectName: "likedMark"
        anchors.right: parent.right
        size: 20
        source: "qrc:/assets/images/star.png"
        tint: AppColors.amber
        visible: marks.liked
    }
}
