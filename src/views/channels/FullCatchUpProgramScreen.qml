import QtQuick
import QtQuick.Controls
import Quorvel

// The catch-up chain's last screen: a strip of days and the archived programmes of one.
BackgroundWidget {
    id: screen
    focus: true
    property string channelId
    property alias screenState: programState

    FullCatchUpProgramScreenState {
        id: programState
        channelId: screen.channelId
        onFocusRequested: function(column, index) {
            screen.forceActiveFocus()
            if (column === FullCatchUpProgramScreenState.ProgramList)
                programList.positionViewAtIndex(index, ListView.Contain)
            else
                dayStrip.positionViewAtIndex(index, ListView.Contain)
        }
        onScrollRequested: function(column, index, ms) {
            const list = column === FullCatchUpProgramScreenState.DayStrip ? dayStrip : programList
            const property = list === dayStrip ? "contentX" : "contentY"
            const from = list[property]
            list.positionViewAtIndex(Math.max(0, index), ListView.Beginning)
            const to = list[property]
            list[property] = from
            scroller.stop()
            scroller.target = list
            scroller.property = property
            scroller.from = from
            scroller.to = to
            scroller.duration = ms
            scroller.start()
        }
    }
    NumberAnimation { id: scroller; easing.type: Easing.OutCubic }

    Keys.onPressed: function(event) {
        event.accepted = programState.handleKeyboard(event.key, event.isAutoRepeat)
    }
    StackView.onActivated: screen.forceActiveFocus()

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        height: 50
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 20
            BackBtn {
                anchors.verticalCenter: parent.verticalCenter
                onClicked: programState.close()
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: programState.channelTitle
                color: "white"
                font.pixelSize: 25
            }
        }
    }

    ListView {
        id: dayStrip
        objectName: "dayStrip"
        visible: programState.loaded
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.topMargin: 10
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        height: 55
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        model: programState.days
        delegate: Item {
            id: dayCell
            required property string modelData
            required property int index
            width: dayText.implicitWidth + 40
            height: dayStrip.height
            Rectangle {
                anchors.fill: parent
                anchors.margins: 6
                radius: 8
                color: Qt.rgba(1, 1, 1, dayMouse.containsMouse ? 0.24 : 0.10)
                border.width: dayCell.index === programState.selectedDay ? 1.5 : 0
                border.color: "white"
            }
            Text {
                id: dayText
                anchors.centerIn: parent
                text: dayCell.modelData
                color: "white"
                font.pixelSize: 16
            }
            MouseArea {
                id: dayMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: programState.selectDay(dayCell.index)
            }
        }
    }

    ListView {
        id: programList
        objectName: "programList"
        visible: programState.loaded
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: dayStrip.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 20
        clip: true
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        model: programState.programs
        delegate: FullCatchUpProgramItem {
            required property var modelData
            required property int index
            width: programList.width
            title: modelData.title
            time: modelData.time
            selected: index === programState.selectedProgram
            onClicked: programState.onClickProgram(index)
        }
    }

    LoadingWidget { visible: !programState.loaded }
}
