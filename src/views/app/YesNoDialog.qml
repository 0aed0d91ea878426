import QtQuick
import QtQuick.Controls
import Quorvel

// A question with "YES" and "NO", 600 wide.
Popup {
    id: dialog
    property int dialogId: 0
    property bool answered: false
    property string title
    property string text

    width: 600
    modal: true
    focus: true
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: AppColors.backdrop }
    background: Rectangle {
        color: AppColors.panel
        border.color: "white"
        border.width: 1.5
        radius: 8
    }

    // YES is the keyboard's first choice; the arrows move it, Enter presses it.
    DialogButtonsState {
        id: buttonsState
        count: 2
        onActivated: function(index) {
            dialog.answered = true
            if (index === 0)
                DialogService.answerYes(dialog.dialogId)
            else
                DialogService.answerNo(dialog.dialogId)
        }
    }

    contentItem: Column {
        spacing: 20
        topPadding: 20
        focus: true
        Keys.onPressed: function(event) {
            event.accepted = buttonsState.handleKeyboard(event.key, event.isAutoRepeat)
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: dialog.title
            color: "white"
            font: AppFonts.headlineMedium
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: dialog.text
            color: "white"
            font: AppFonts.bodyLarge
            wrapMode: Text.Wrap
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 100
            NormalBtn {
                title: "YES"
                width: 120
                height: 45
                highlighted: buttonsState.selected === 0
                onClicked: { dialog.answered = true; DialogService.answerYes(dialog.dialogId) }
            }
            NormalBtn {
                title: "NO"
                width: 120
                height: 45
                highlighted: buttonsState.selected === 1
                onClicked: { dialog.answered = true; DialogService.answerNo(dialog.dialogId) }
            }
        }
    }
}
