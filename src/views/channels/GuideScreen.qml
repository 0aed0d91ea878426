import QtQuick
import QtQuick.Controls
import Quorvel

// The guide grid: a category's channels down the side, their programmes along the time, the
// selected programme told above. The rules live in GuideScreenState; the timeline is drawn by
// GuideGridItem.
BackgroundWidget {
    id: screen
    focus: true
    readonly property int rev: AppInfo.revision
    property alias screenState: guideState
    readonly property int rowHeight: 64
    // The channel the channels screen shows, whose row the grid opens on.
    property string channelId

    GuideScreenState {
        id: guideState
        channelId: screen.channelId
    }

    Keys.onPressed: function(event) {
        event.accepted = guideState.handleKeyboard(event.key, event.isAutoRepeat)
    }
    StackView.onActivated: screen.forceActiveFocus()

    // Header: back, title, the categories (Tab reaches them), the day in view.
    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        height: 50
        BackBtn {
            id: back
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            onClicked: guideState.goBack()
        }
        Text {
            id: title
            anchors.left: back.right
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: AppInfo.text("tv_guide", "TV Guide", screen.rev)
            color: "white"
            font: AppFonts.headlineMedium
        }
        ListView {
            id: categoryBar
            objectName: "guideCategories"
            anchors.left: title.right
            anchors.leftMargin: 30
            anchors.right: day.left
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            height: 40
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            interactive: false
            model: guideState.categories
            currentIndex: guideState.selectedCategoryIndex
            highlightFollowsCurrentItem: false
            onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
            delegate: Rectangle {
                required property int index
                required property var model
                readonly property bool current: index === guideState.selectedCategoryIndex
                width: label.implicitWidth + 28
                height: 40
                radius: 20
                color: current ? (guideState.categoryBarActive ? AppColors.amber : AppColors.seed)
                               : Qt.rgba(1, 1, 1, chip.containsMouse ? 0.2 : 0.08)
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: model.title
                    color: parent.current && guideState.categoryBarActive ? "black" : "white"
                    font: AppFonts.titleSmall
                }
                MouseArea {
                    id: chip
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: guideState.selectCategory(index)
                }
            }
        }
        Text {
            id: day
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: guideState.dayText
            color: AppColors.unselected
            font: AppFonts.titleMedium
        }
    }

    // The selected programme.
    Rectangle {
        id: detail
        objectName: "guideDetail"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.margins: 20
        height: 112
        radius: 10
        color: Qt.rgba(1, 1, 1, 0.06)
        Column {
            anchors.fill: parent
            anchors.margins: 14
            spacing: 4
            Row {
                spacing: 16
                Text {
                    text: guideState.detailChannel
                    color: AppColors.unselected
                    font: AppFonts.titleSmall
                }
                Text {
                    text: guideState.detailTime
                    color: AppColors.unselected
                    font: AppFonts.titleSmall
                }
                Text {
                    text: guideState.detailStatus
                    color: AppColors.amber
                    font: AppFonts.titleSmall
                }
            }
            Text {
                objectName: "guideDetailTitle"
                width: parent.width
                text: guideState.detailTitle
                color: "white"
                font: AppFonts.titleLarge
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: guideState.detailDescription
                color: Qt.rgba(1, 1, 1, 0.75)
                font: AppFonts.bodyMedium
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    // The grid: channels on the left, the timeline beside them; the wheel scrolls rows, and
    // time with Shift or a sideways wheel.
    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: detail.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 20
        clip: true

        ListView {
            id: channelColumn
            objectName: "guideChannels"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.topMargin: grid.headerHeight
            anchors.bottom: parent.bottom
            width: 250
            interactive: false
            model: guideState.channels
            contentY: guideState.firstRow * screen.rowHeight
            delegate: Item {
                required property int index
                required property var model
                width: channelColumn.width
                height: screen.rowHeight
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 3
                    radius: 6
                    color: index === guideState.selectedRow ? AppColors.accent
                                                            : Qt.rgba(1, 1, 1, 0.05)
                }
                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    spacing: 10
                    Text {
                        width: 40
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.number
                        color: AppColors.unselected
                        font.pixelSize: 16
                    }
                    NetworkImage {
                        width: 40
                        height: 40
                        anchors.verticalCenter: parent.verticalCenter
                        source: model.icon
                        fallback: "qrc:/assets/images/logo.png"
                        fillMode: Image.PreserveAspectFit
                    }
                    Text {
                        width: 130
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.title
                        color: "white"
                        font: AppFonts.titleSmall
                        elide: Text.ElideRight
                    }
                }
            }
        }

        GuideGridItem {
            id: grid
            objectName: "guideGrid"
            anchors.left: channelColumn.right
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.leftMargin: 6
            screenState: guideState
            rowHeight: screen.rowHeight
        }

        MouseArea {
            anchors.fill: grid
            onClicked: function(mouse) {
                guideState.clickAt(grid.rowAt(mouse.y), grid.timeAt(mouse.x), false)
            }
            onDoubleClicked: function(mouse) {
                guideState.clickAt(grid.rowAt(mouse.y), grid.timeAt(mouse.x), true)
            }
        }
        MouseArea {
            anchors.fill: channelColumn
            onClicked: function(mouse) {
                const row = grid.rowAt(mouse.y + grid.headerHeight)
                if (row >= 0)
                    guideState.clickAt(row, guideState.viewStart, false)
            }
        }
        WheelHandler {
            target: null
            onWheel: function(event) {
                const sideways = event.angleDelta.x !== 0
                        || (event.modifiers & Qt.ShiftModifier)
                const delta = sideways ? (event.angleDelta.x !== 0 ? event.angleDelta.x
                                                                    : event.angleDelta.y)
                                       : event.angleDelta.y
                const notches = Math.round(delta / 120) || (delta > 0 ? 1 : -1)
                if (sideways)
                    guideState.scrollTime(-notches * 1800)
                else
                    guideState.scrollRows(-notches)
            }
        }
    }
}
