import QtQuick
import Quorvel

// The PIN question inside the parental-control dialog. The field keeps the keys: Enter checks
// the PIN, Escape closes the dialog; OK and CANCEL are for the mouse.
FocusScope {
    id: pin
    property int dialogId: 0
    property string errorText

    function checkPin() {
        if (DialogService.submitPin(pin.dialogId, field.text))
            return
        field.text = ""
        pin.errorText = "Please enter the correct PIN"
        field.forceActiveFocus()
    }

    Column {
        anchors.fill: parent
        spacing: 12
        LockInputWidget {
            id: field
            width: 200
            height: 50
            darkVariant: true
            anchors.horizontalCenter: parent.horizontalCenter
            onCompleted: pin.checkPin()
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            height: 16
            text: pin.errorText
            color: "red"
            font: AppFonts.bodySmall
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 30
            NormalBtn {
                title: AppInfo.text("ok", "OK").toUpperCase()
                width: 120
                height: 42
                onClicked: pin.checkPin()
            }
            NormalBtn {
                title: AppInfo.text("cancel", "Cancel").toUpperCase()
                width: 120
                height: 42
                onClicked: DialogService.close(pin.dialogId)
            }
        }
    }
    // Focus goes to the field once the dialog has been drawn.
    Timer { interval: 0; running: true; onTriggered: field.forceActiveFocus() }
}
