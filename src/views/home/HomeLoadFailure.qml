import QtQuick
import Quorvel

// In place of the home screen's rows when the playlist loaded nothing: what failed, and the two
// ways on. Keys stay with the screen state; the buttons only report the pointer.
Rectangle {
    id: panel
    required property HomeScreenState homeState
    readonly property int rev: AppInfo.revision
    color: AppColors.background
    visible: homeState.loadFailure !== ""

    // Nothing under the panel reacts to the pointer while it is shown.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }

    Column {
        anchors.centerIn: parent
        width: parent.width * 0.7
        spacing: 36

        Text {
            objectName: "loadFailureLine"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: panel.homeState.loadFailure
            color: "white"
            font: AppFonts.titleLarge
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 24
            Repeater {
                model: [
                    { title: AppInfo.text("retry", "Retry", panel.rev), icon: "reload_icon.png" },
                    { title: AppInfo.text("change_playlist", "Change Playlist", panel.rev),
                      icon: "change_m3u_icon.png" }
                ]
                delegate: IconBtn {
                    required property var modelData
                    required property int index
                    width: 240
                    height: 64
                    vertical: false
                    title: modelData.title
                    iconName: modelData.icon
                    iconSize: 26
                    titleFont: AppFonts.titleMedium
                    gap: 12
                    fill: AppColors.accent
                    selectedBorderColor: AppColors.amber
                    selected: panel.homeState.selectedRow === HomeScreenState.FailureRow
                              && panel.homeState.selectedIndex === index
                    onHovered: panel.homeState.hover(HomeScreenState.FailureRow, index)
                    onClicked: {
                        if (index === HomeScreenState.RetryButton)
                            panel.homeState.retry()
                        else
                            panel.homeState.changePlaylist()
                    }
                }
            }
        }
    }
}
