import QtQuick
import Quorvel

// The PIN change: current PIN, new PIN, confirmation, OK and CANCEL.
FocusScope {
    id: widget
    property int dialogId: 0
    focus: true

    SettingLockWidgetState {
        id: lockState
        dialogId: widget.dialogId
    }

    // One labelled PIN field; red while flagged.
    component Input: Column {
        property alias label: caption.text
        property alias field: input
        property bool valid: true
        property Item upItem: null
        property Item downItem: null
        property bool startsWithFocus: false
        spacing: 8
        Text {
            id: caption
            anchors.horizontalCenter: parent.horizontalCenter
            color: "white"
            font: AppFonts.titleMedium
        }
        LockInputWidget {
            id: input
            anchors.horizontalCenter: parent.horizontalCenter
            width: 300
            height: 50
            valid: parent.valid
            focus: parent.startsWithFocus
            KeyNavigation.up: parent.upItem
            KeyNavigation.down: parent.downItem
        }
    }

    function changeLockCode() {
        lockState.setFields(currentInput.field.text, nextInput.field.text,
                            confirmInput.field.text)
        lockState.changeLockCode()
    }

    Column {
        anchors.fill: parent
        spacing: 16

        Input {
            id: currentInput
            width: parent.width
            startsWithFocus: true
            label: AppInfo.text("password", "Password", AppInfo.revision)
            valid: lockState.currentValid
            downItem: nextInput.field
        }
        Input {
            id: nextInput
            width: parent.width
            label: AppInfo.text("new_password", "Password", AppInfo.revision)
            valid: lockState.newValid
            upItem: currentInput.field
            downItem: confirmInput.field
        }
        Input {
            id: confirmInput
            width: parent.width
            label: AppInfo.text("confirm_password", "Confirm Password", AppInfo.revision)
            valid: lockState.confirmValid
            upItem: nextInput.field
            downItem: ok
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 30
            topPadding: 10
            NormalBtn {
                takesKeys: true
                id: ok
                title: AppInfo.text("ok", "OK", AppInfo.revision).toUpperCase()
                width: 150
                height: 44
                KeyNavigation.right: cancel
                KeyNavigation.up: confirmInput.field
                onClicked: widget.changeLockCode()
            }
            NormalBtn {
                takesKeys: true
                id: cancel
                title: AppInfo.text("cancel", "Cancel", AppInfo.revision).toUpperCase()
                width: 150
                height: 44
                KeyNavigation.left: ok
                KeyNavigation.up: confirmInput.field
                onClicked: DialogService.close(widget.dialogId)
            }
        }
    }

    // The current PIN's field takes the keys once the dialog is drawn. Enter in a field only
    // leaves it; Tab and the arrows move between the fields and the buttons.
    Timer { interval: 0; running: true; onTriggered: currentInput.field.forceActiveFocus() }
}
