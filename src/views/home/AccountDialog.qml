import QtQuick
import Quorvel

// The account dialog's rows: the device's address and key, and the provider's expiry.
Column {
    id: account
    property int dialogId: 0
    property string macAddress
    property string deviceKey
    property string expiry
    spacing: 18

    Repeater {
        model: [
            { label: AppInfo.text("mac_address", "Mac Address", AppInfo.revision), value: account.macAddress },
            { label: AppInfo.text("device_key", "Device Key", AppInfo.revision), value: account.deviceKey },
            { label: AppInfo.text("playlist_expire_date", "Playlist Expiry Date", AppInfo.revision),
              value: account.expiry }
        ]
        delegate: Row {
            required property var modelData
            width: account.width
            Text {
                width: parent.width * 0.5
                text: modelData.label
                color: AppColors.unselected
                font: AppFonts.titleMedium
            }
            Text {
                width: parent.width * 0.5
                horizontalAlignment: Text.AlignRight
                text: modelData.value
                color: "white"
                font: AppFonts.titleMedium
                elide: Text.ElideMiddle
            }
        }
    }
}
