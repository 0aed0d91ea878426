import QtQuick
import QtQuick.Controls
import Quorvel

// The settings page: fourteen entries, the device's address and key, the version.
BackgroundWidget {
    id: screen
    focus: true
    readonly property bool large: AppInfo.isFullScreen(height)
    readonly property real entryHeight: large ? 90 : 80
    readonly property real entryText: large ? 20 : 18
    readonly property real gridSpacing: large ? 20 : 10

    property alias screenState: settingState
    SettingScreenState {
        id: settingState
        onFocusRequested: function(index) {
            const entry = entries.itemAt(index)
            if (entry)
                entry.forceActiveFocus()
        }
    }
    // The keys reach the page as soon as it is on top.
    StackView.onActivated: screen.forceActiveFocus()
    Keys.onPressed: function(event) {
        event.accepted = settingState.handleKeyboard(event.key, event.isAutoRepeat)
    }

    Column {
        anchors.fill: parent
        anchors.margins: 30
        spacing: screen.large ? 30 : 20

        HeaderView {
            width: parent.width
            title: AppInfo.text("settings", "Settings", AppInfo.revision)
            onBack: settingState.goBack()
        }

        Grid {
            id: grid
            width: parent.width
            columns: 4
            spacing: screen.gridSpacing
            readonly property real entryWidth: (width - (columns - 1) * spacing) / columns
            Repeater {
                id: entries
                // A count, not the texts: a change of language keeps the entries (and the focus).
                model: SettingScreenState.EntryCount
                // The entry takes the focus; its keys go on to the page.
                delegate: Item {
                    required property int index
                    readonly property var modelData: settingState.entries[index]
                    width: grid.entryWidth
                    height: screen.entryHeight
                    IconBtn {
                        anchors.fill: parent
                        focus: false
                        activeFocusOnTab: false
                        title: modelData.title
                        iconName: modelData.icon
                        iconSize: screen.large ? 40 : 34
                        vertical: false
                        gap: 14
                        titleFont: Qt.font({ family: AppFonts.titleMedium.family,
                                             weight: AppFonts.titleMedium.weight,
                                             pixelSize: screen.entryText })
                        fill: AppColors.accent
                        shadow: true
                        selectionInset: 3
                        selectedBorderColor: AppColors.amber
                        selected: settingState.selectedIndex === index
                        onHovered: settingState.hover(index)
                        onClicked: settingState.onClick(index)
                    }
                }
            }
        }

        Item { width: 1; height: screen.large ? 20 : 6 }

        Text {
            text: "Mac Address: " + settingState.macAddress
            color: "white"
            font: AppFonts.titleLarge
        }
        Text {
            text: "Device Key: " + settingState.deviceKey
            color: "white"
            font: AppFonts.titleLarge
        }
        AppVersionWidget {}
    }
}
