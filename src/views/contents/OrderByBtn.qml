import QtQuick
import QtQuick.Controls
import Quorvel

// The order selector: a dropdown showing the current option. It never takes the keyboard
// focus, so the arrow keys stay with the screen.
ComboBox {
    id: selector
    property var options: []
    property int current: 0
    signal chosen(int index)

    focusPolicy: Qt.NoFocus
    model: options
    currentIndex: current
    implicitWidth: 220
    implicitHeight: 40
    font: AppFonts.titleSmall
    onActivated: function(index) { selector.chosen(index) }

    background: Rectangle {
        radius: 8
        color: Qt.rgba(1, 1, 1, selector.hovered ? 0.18 : 0.10)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.3)
    }
    contentItem: Text {
        leftPadding: 14
        rightPadding: selector.indicator.width + 8
        text: selector.displayText
        color: "white"
        font: selector.font
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    delegate: ItemDelegate {
        id: option
        required property int index
        required property var modelData
        width: selector.width
        highlighted: selector.highlightedIndex === index
        contentItem: Text {
            text: option.modelData
            color: "white"
            font: selector.font
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: option.highlighted ? AppColors.accent : AppColors.panel
        }
    }
    popup.background: Rectangle {
        color: AppColors.panel
        border.color: "white"
        border.width: 1
        radius: 6
    }
}
