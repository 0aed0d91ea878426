import QtQuick
import QtQuick.Controls
import Quorvel

// The device's playlists, and how to attach more on the service's web site.
BackgroundWidget {
    id: screen
    focus: true
    readonly property bool large: AppInfo.isFullScreen(height)

    PlaylistScreenState {
        id: screenState
        onFocusRequested: function(index) {
            grid.currentIndex = index
            grid.positionViewAtIndex(index, GridView.Contain)
        }
    }
    // The keys reach the screen as soon as it is on top.
    StackView.onActivated: screen.forceActiveFocus()
    Keys.onPressed: function(event) {
        event.accepted = screenState.handleKeyboard(event.key, event.isAutoRepeat)
    }

    Row {
        anchors.fill: parent

        Column {
            id: left
            width: parent.width * 5 / 7
            height: parent.height
            padding: 30
            spacing: 20

            Row {
                spacing: 16
                height: 50
                BackBtn { anchors.verticalCenter: parent.verticalCenter; onClicked: screenState.goBack() }
                Image {
                    height: 40
                    anchors.verticalCenter: parent.verticalCenter
                    source: "qrc:/assets/images/logo.png"
                    fillMode: Image.PreserveAspectFit
                    mipmap: true
                }
                Rectangle { width: 2; height: 30; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: AppInfo.text("playlist", "Playlist", AppInfo.revision)
                    color: "white"
                    font: AppFonts.headlineMedium
                }
            }

            GridView {
                id: grid
                width: left.width - 60
                height: left.height - 260
                cellWidth: width / 3
                cellHeight: 130
                clip: true
                model: screenState.playlists
                interactive: true
                delegate: Item {
                    required property var modelData
                    required property int index
                    width: grid.cellWidth
                    height: grid.cellHeight
                    PlaylistItem {
                        anchors.fill: parent
                        anchors.margins: 7.5
                        title: modelData.title
                        subtitle: modelData.subtitle
                        connected: modelData.connected
                        selected: index === screenState.selectedIndex
                        onTapped: screenState.selectItem(index)
                    }
                }
            }

            Text {
                width: left.width - 60
                horizontalAlignment: Text.AlignHCenter
                text: AppInfo.text("playlsit_title", "Quorvel doesn't sell playlists or subscriptions", AppInfo.revision)
                color: "white"
                font: AppFonts.titleLarge
                wrapMode: Text.Wrap
            }
            Text {
                width: left.width - 60
                horizontalAlignment: Text.AlignHCenter
                text: AppInfo.text("playlsit_description", "Quorvel is a general media player and it doesn't include any content.", AppInfo.revision)
                color: Qt.rgba(1, 1, 1, 0.8)
                font: AppFonts.bodyLarge
                wrapMode: Text.Wrap
            }
            AppVersionWidget { anchors.horizontalCenter: parent.horizontalCenter }
        }

        Rectangle { width: 1; height: parent.height; color: "white" }

        Column {
            width: parent.width * 2 / 7 - 1
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: screen.large ? 150 : 120
                height: width
                sourceSize.width: 300
                source: "image://qr/" + encodeURIComponent(screenState.playlistPageUrl)
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Scan QR to add playlist."
                color: AppColors.amber
                font: AppFonts.titleSmall
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: screenState.siteUrl
                color: linkMouse.containsMouse ? "white" : "#8fb8ff"
                font.pixelSize: 15
                font.underline: true
                MouseArea {
                    id: linkMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: screenState.openWebsite()
                }
            }
            Text {
                width: parent.width - 20
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: "To add/manage playlists, use \nfollowing values on website:"
                color: "white"
                font: AppFonts.bodyMedium
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Mac Address"; color: AppColors.unselected; font: AppFonts.bodyMedium }
            CopyTextWidget {
                anchors.horizontalCenter: parent.horizontalCenter
                text: screenState.macAddress
                toastText: "Copied MAC address"
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Device Key"; color: AppColors.unselected; font: AppFonts.bodyMedium }
            CopyTextWidget {
                anchors.horizontalCenter: parent.horizontalCenter
                text: screenState.deviceKey
                toastText: "Copied Device Key"
            }
        }
    }
}
