import QtQuick
import Quorvel

// The placeholder of a network image while it loads or when it fails.
Rectangle {
    color: AppColors.imageGround
    clip: true
    Image {
        anchors.centerIn: parent
        width: parent.width * 0.7
        height: parent.height * 0.7
        source: "qrc:/assets/images/logo.png"
        fillMode: Image.PreserveAspectFit
        mipmap: true
    }
}
