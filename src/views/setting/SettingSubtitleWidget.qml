import QtQuick
import QtQuick.Controls
import Quorvel

// The subtitle look: shown or hidden, the size, the text and background colours. Every
// change is stored at once.
FocusScope {
    id: widget
    property int dialogId: 0
    focus: true

    SettingSubtitleWidgetState { id: subtitleState }

    // One row: a light box with an image, a label and a control at the right.
    component SettingRow: Rectangle {
        property alias image: icon.source
        property alias label: caption.text
        default property alias control: controlSlot.data
        width: parent.width
        height: 60
        radius: 8
        color: Qt.rgba(1, 1, 1, 0.1)
        TintedImage {
            id: icon
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            size: 30
            tint: "white"
        }
        Text {
            id: caption
            anchors.left: icon.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
            font: AppFonts.titleMedium
        }
        Item {
            id: controlSlot
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    component Swatch: Rectangle {
        signal clicked()
        width: 64
        height: 32
        radius: 6
        border.color: "white"
        border.width: 1.5
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: parent.clicked()
        }
    }

    function openPicker(background) {
        colorPopup.forBackground = background
        picker.start(background ? subtitleState.backgroundColor : subtitleState.color)
        colorPopup.open()
    }

    Column {
        anchors.fill: parent
        spacing: 6

        SettingRow {
            image: "qrc:/assets/images/subtitle.png"
            label: AppInfo.text("enable_subtitles", "Enable Subtitle", AppInfo.revision)
            Switch {
                id: enabledSwitch
                focus: true
                checked: subtitleState.enabled
                onToggled: subtitleState.enabled = checked
            }
        }
        SettingRow {
            image: "qrc:/assets/images/subtitle_size.png"
            label: AppInfo.text("subtitel_size", "Subtitle Size", AppInfo.revision)
            Row {
                spacing: 12
                NormalBtn {
                    takesKeys: true
                    title: "-"
                    width: 40
                    height: 34
                    onClicked: subtitleState.setSubtile(false)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 60
                    horizontalAlignment: Text.AlignHCenter
                    text: subtitleState.size + "px"
                    color: "white"
                    font: AppFonts.titleMedium
                }
                NormalBtn {
                    takesKeys: true
                    title: "+"
                    width: 40
                    height: 34
                    onClicked: subtitleState.setSubtile(true)
                }
            }
        }
        SettingRow {
            image: "qrc:/assets/images/subtitle_color.png"
            label: AppInfo.text("subtitel_color", "Subtitle Color", AppInfo.revision)
            Swatch {
                color: subtitleState.color
                onClicked: widget.openPicker(false)
            }
        }
        SettingRow {
            image: "qrc:/assets/images/subtitle_background.png"
            label: AppInfo.text("subtitel_background", "Subtitle Background", AppInfo.revision)
            Swatch {
                color: subtitleState.backgroundColor
                onClicked: widget.openPicker(true)
            }
        }
    }

    // The colour picker alone; it closes like any dialog, by a click outside it.
    Popup {
        id: colorPopup
        property bool forBackground: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 16
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            color: AppColors.panel
            border.color: "white"
            border.width: 1.5
            radius: 8
        }
        HsvColorPicker {
            id: picker
            onPicked: function(hue, saturation, value) {
                subtitleState.pickHsv(colorPopup.forBackground, hue, saturation, value)
            }
        }
    }
    Timer { interval: 0; running: true; onTriggered: enabledSwitch.forceActiveFocus() }
}
