import QtQuick
import Qt5Compat.GraphicalEffects

// A square icon recoloured with one tint.
Item {
    id: tinted
    property alias source: image.source
    property real size: 24
    property color tint: "white"
    width: size
    height: size

    Image {
        id: image
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        visible: false
    }
    ColorOverlay {
        anchors.fill: image
        source: image
        color: tinted.tint
    }
}
