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

    contentItem: Column {
        spacing: 20
        topPadding: 20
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
                id: yes
                title: "YES"
                width: 120
                height: 45
                focus: true
                KeyNavigation.right: no
                onClicked: { dialog.answered = true; DialogService.answerYes(dialog.dialogId) }
            }
            NormalBtn {
                id: no
                title: "NO"
                width: 120
                height: 45
                KeyNavigation.left: yes
                onClicked: { dialog.answered = true; DialogService.answerNo(dialog.dialogId) }
            }
        }
    }
}
