import QtQuick
import Quorvel

// An icon with an optional title, above it or to its right. Selected: the icon grows by 5 and
// turns white, the title turns white, the border shows and the selection inset is dropped.
// It takes no keys: a focused button lets them go on to the screen's state.
FocusScope {
    id: button
    property string title
    property string iconName // a file of assets/images/
    property real iconSize: 30
    property font titleFont: AppFonts.titleSmall
    property bool vertical: true
    property bool selected: false
    property bool shadow: false
    property real padding: 8
    property real gap: 6
    property real selectionInset: 0
    property color fill: "transparent"
    property color unselectedIconColor: AppColors.unselected
    property color selectedBorderColor: "white"
    property real radius: 10
    property real shadowWidth: 2
    property real borderWidth: 1.5
    signal hovered()
    signal clicked()

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: button.selected ? 0 : button.selectionInset

        BoxShadow {
            anchors.fill: parent
            shadowWidth: button.shadow ? button.shadowWidth : 0
            cornerRadius: button.radius
        }
        Rectangle {
            anchors.fill: parent
            radius: button.radius
            color: button.fill
            border.width: button.selected ? button.borderWidth : 0
            border.color: button.selectedBorderColor
        }
        Grid {
            anchors.centerIn: parent
            columns: button.vertical ? 1 : 2
            spacing: button.title.length > 0 ? button.gap : 0
            horizontalItemAlignment: Grid.AlignHCenter
            verticalItemAlignment: Grid.AlignVCenter
            TintedImage {
                source: button.iconName.length > 0 ? "qrc:/assets/images/" + button.iconName : ""
                size: button.iconSize + (button.selected ? 5 : 0)
                tint: button.selected ? "white" : button.unselectedIconColor
            }
            Text {
                visible: button.title.length > 0
                text: button.title
                font: button.titleFont
                color: button.selected ? "white" : AppColors.unselected
                elide: Text.ElideRight
                maximumLineCount: 1
                width: Math.min(implicitWidth, body.width - 2 * button.padding
                                - (button.vertical ? 0 : button.iconSize + button.gap))
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: button.hovered()
        onClicked: button.clicked()
    }
}
