import QtQuick

// The loader animation at the given height, centred.
Item {
    id: loading
    property real size: 80
    implicitWidth: size
    implicitHeight: size
    AnimatedImage {
        anchors.centerIn: parent
        height: loading.size
        width: loading.size
        source: "qrc:/assets/images/loader.gif"
        fillMode: Image.PreserveAspectFit
        playing: loading.visible
    }
}
