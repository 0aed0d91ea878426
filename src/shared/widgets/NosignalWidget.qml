import QtQuick

// Shown by the players when a stream fails.
Item {
    Image {
        anchors.centerIn: parent
        width: 400
        source: "qrc:/assets/images/no_signal.png"
        fillMode: Image.PreserveAspectFit
        mipmap: true
    }
}
