import QtQuick
import QtQuick.Controls
import Quorvel

// The frame of every alert dialog: a title bar 55 high, an optional line, then the content.
Popup {
    id: dialog
    property int dialogId: 0
    property bool answered: false
    property url contentUrl
    property var contentProperties: ({})
    property string title
    property var options: ({})
    readonly property var padding4: options.padding || [15, 30, 15, 20]

    modal: true
    focus: true
    anchors.centerIn: parent
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: AppColors.backdrop }
    background: Rectangle {
        color: AppColors.panel
        border.color: "white"
        border.width: 1.5
        radius: 8
    }

    contentItem: Column {
        Item {
            width: dialog.width
            height: 55
            Text {
                anchors.fill: parent
                anchors.leftMargin: 15
                anchors.rightMargin: 15
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: dialog.options.titleAlignment === "center" ? Text.AlignHCenter
                                                                               : Text.AlignLeft
                text: dialog.title
                color: "white"
                font.family: AppFonts.titleMedium.family
                font.weight: AppFonts.titleMedium.weight
                font.letterSpacing: AppFonts.titleMedium.letterSpacing
                font.pixelSize: dialog.options.titleSize || 18
                elide: Text.ElideRight
            }
        }
        Rectangle {
            width: dialog.width
            height: dialog.options.titleLine === false ? 0 : 1
            color: "white"
        }
        // The column places its children itself; the padding applies inside this area.
        Item {
            width: dialog.width
            height: dialog.height - 56
            Loader {
                id: content
                x: dialog.padding4[0]
                y: dialog.padding4[1]
                width: dialog.width - dialog.padding4[0] - dialog.padding4[2]
                height: dialog.height - 56 - dialog.padding4[1] - dialog.padding4[3]
                focus: true
                Component.onCompleted: setSource(dialog.contentUrl, dialog.contentProperties)
            }
        }
    }
}
