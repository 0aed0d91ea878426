import QtQuick
import Quorvel

// Logo and loading animation while the device's record and playlist load.
BackgroundWidget {
    id: screen

    SplashScreenState { id: screenState }
    Component.onCompleted: screenState.initState()

    Column {
        anchors.centerIn: parent
        spacing: 50
        Image {
            width: 250
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/assets/images/logo.png"
            fillMode: Image.PreserveAspectFit
            mipmap: true
        }
        LoadingGifWidget {
            size: 80
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }

    Column {
        visible: screenState.showDevice
        x: 30
        y: 30
        spacing: 6
        Text {
            color: AppColors.amber
            font.pixelSize: 18
            text: AppInfo.text("mac_address", "Mac Address", AppInfo.revision) + " : " + screenState.macAddress
        }
        Text {
            color: AppColors.amber
            font.pixelSize: 18
            text: AppInfo.text("device_key", "Device Key", AppInfo.revision) + " : " + screenState.deviceKey
        }
    }
}
