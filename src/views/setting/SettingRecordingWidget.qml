import QtQuick
import QtQuick.Controls
import Quorvel

// Recordings: the folder they go to, and the minutes a scheduled recording starts early and
// stops late. Every change is stored at once.
FocusScope {
    id: widget
    property int dialogId: 0
    focus: true

    SettingRecordingWidgetState { id: recordingState }

    // One row: a label at the left and its control at the right.
    component SettingRow: Rectangle {
        property alias label: caption.text
        default property alias control: controlSlot.data
        width: parent.width
        height: 60
        radius: 8
        color: Qt.rgba(1, 1, 1, 0.1)
        Text {
            id: caption
            anchors.left: parent.left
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
    // "-", the value, "+".
    component Stepper: Row {
        property string value
        signal stepped(bool more)
        spacing: 12
        NormalBtn {
            takesKeys: true
            title: "-"
            width: 40
            height: 34
            onClicked: parent.stepped(false)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: 90
            horizontalAlignment: Text.AlignHCenter
            text: parent.value
            color: "white"
            font: AppFonts.titleMedium
        }
        NormalBtn {
            takesKeys: true
            title: "+"
            width: 40
            height: 34
            onClicked: parent.stepped(true)
        }
    }

    Column {
        anchors.fill: parent
        spacing: 6

        Text {
            width: parent.width
            text: AppInfo.text("recording_folder", "Folder", AppInfo.revision)
            color: "white"
            font: AppFonts.titleMedium
        }
        Row {
            width: parent.width
            spacing: 10
            TextField {
                id: folderField
                objectName: "recordingFolder"
                focus: true
                width: parent.width - defaultButton.width - parent.spacing
                height: 44
                text: recordingState.folder
                color: "white"
                font: AppFonts.bodyLarge
                selectByMouse: true
                background: Rectangle {
                    radius: 6
                    color: Qt.rgba(1, 1, 1, 0.1)
                    border.color: folderField.activeFocus ? "white" : "transparent"
                }
                // Enter and leaving the field both end an edit (Enter says it twice).
                onEditingFinished: if (text !== recordingState.folder) recordingState.setFolder(text)
            }
            NormalBtn {
                id: defaultButton
                takesKeys: true
                width: 120
                height: 44
                title: AppInfo.text("default", "Default", AppInfo.revision)
                onClicked: recordingState.setFolder("")
            }
        }
        Text {
            objectName: "recordingError"
            width: parent.width
            height: 22
            text: recordingState.error
            color: AppColors.amber
            font: AppFonts.bodyMedium
        }
        SettingRow {
            label: AppInfo.text("record_early", "Start early", AppInfo.revision)
            Stepper {
                value: recordingState.earlyMinutes + " min"
                onStepped: function(more) { recordingState.stepEarly(more) }
            }
        }
        SettingRow {
            label: AppInfo.text("record_late", "Stop late", AppInfo.revision)
            Stepper {
                value: recordingState.lateMinutes + " min"
                onStepped: function(more) { recordingState.stepLate(more) }
            }
        }
    }
    Timer { interval: 0; running: true; onTriggered: folderField.forceActiveFocus() }
}
