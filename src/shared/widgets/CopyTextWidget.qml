import QtQuick
import Quorvel

// A text followed by a copy icon; the icon copies the text and shows the toast text.
Row {
    id: copy
    property string text
    property string toastText
    property real leadingBlank: 0
    property font textFont: AppFonts.bodyLarge
    spacing: 8

    Item { width: copy.leadingBlank; height: 1 }
    Text {
        text: copy.text
        color: "white"
        font: copy.textFont
        horizontalAlignment: Text.AlignRight
        anchors.verticalCenter: parent.verticalCenter
    }
    TintedImage {
        size: 18
        source: "qrc:/assets/images/copy.png"
        tint: mouse.containsMouse ? "white" : AppColors.unselected
        anchors.verticalCenter: parent.verticalCenter
        MouseArea {
            id: mouse
            anchors.fill: parent
            anchors.margins: -6
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                AppInfo.copyToClipboard(copy.text)
                if (copy.toastText.length > 0)
                    ToastService.showToast(copy.toastText)
            }
        }
    }
}
