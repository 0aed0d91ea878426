import QtQuick
import Quorvel

// A network picture with a placeholder while it loads and when it fails: the logo on dark
// grey by default, or the given fallback image.
Item {
    id: picture
    property url source
    property url fallback
    property int fillMode: Image.PreserveAspectCrop
    readonly property bool ready: image.status === Image.Ready

    Image {
        id: image
        anchors.fill: parent
        source: picture.source
        fillMode: picture.fillMode
        asynchronous: true
        cache: true
        smooth: true
        visible: status === Image.Ready
        sourceSize.width: Math.ceil(picture.width)
    }
    // Hidden rather than unloaded: a rebound delegate's new picture shows it again at no cost.
    Loader {
        anchors.fill: parent
        visible: !picture.ready
        sourceComponent: picture.fallback.toString() === "" ? logoPlaceholder : imagePlaceholder
    }
    Component { id: logoPlaceholder; ContentDefaultImage {} }
    Component {
        id: imagePlaceholder
        Image { source: picture.fallback; fillMode: picture.fillMode }
    }
}
