import QtQuick
import QtQuick.Controls
import Quorvel

// One channel's guide day by day; a past programme plays from the archive. The rules live in
// CatchUpScreenState.
BackgroundWidget {
    id: screen
    focus: true
    property string channelId
    property alias screenState: catchUpState

    CatchUpScreenState {
        id: catchUpState
        channelId: screen.channelId
        onFocusRequested: screen.forceActiveFocus()
        onScrollRequested: function(column, index, ms, eased) {
            screen.scrollTo(column === CatchUpScreenState.DayColumn ? dayList : programList,
                            index, ms, eased)
        }
    }

    function scrollTo(list, index, ms, eased) {
        const animation = list === dayList ? dayScroller : programScroller
        animation.stop()
        const from = list.contentY
        list.positionViewAtIndex(Math.max(0, index), ListView.Beginning)
        const to = list.contentY
        list.contentY = from
        animation.from = from
        animation.to = to
        animation.duration = ms
        animation.easing.type = eased ? Easing.InOutCubic : Easing.OutCubic
        animation.start()
    }
    NumberAnimation { id: dayScroller; target: dayList; property: "contentY" }
    NumberAnimation { id: programScroller; target: programList; property: "contentY" }

    Keys.onPressed: function(event) {
        event.accepted = catchUpState.handleKeyboard(event.key, event.isAutoRepeat)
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
            spacing: 16
            BackBtn {
                anchors.verticalCenter: parent.verticalCenter
                onClicked: catchUpState.close()
            }
            Rectangle {
                width: 1
                height: 28
                color: Qt.rgba(1, 1, 1, 0.4)
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "Catch Up"
                color: "white"
                font.pixelSize: 25
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 20

        ListView {
            id: dayList
            objectName: "dayList"
            width: parent.width / 4 - 12
            height: parent.height
            clip: true
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            model: catchUpState.days
            delegate: CatchUpDayItem {
                required property var modelData
                required property int index
                width: dayList.width
                weekday: modelData.weekday
                date: modelData.date
                selected: index === catchUpState.selectedDay
                onClicked: catchUpState.selectDay(index)
            }
        }
        Rectangle {
            x: parent.width / 4
            width: 1
            height: parent.height
            color: Qt.rgba(1, 1, 1, 0.3)
        }

        Item {
            x: parent.width / 4 + 20
            width: parent.width - x
            height: parent.height
            Row {
                id: channelRow
                spacing: 16
                height: 60
                Image {
                    width: 60
                    height: 60
                    source: catchUpState.channelIcon
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    visible: status === Image.Ready
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: catchUpState.channelTitle
                    color: "white"
                    font.pixelSize: 25
                }
            }
            ListView {
                id: programList
                objectName: "programList"
                anchors.top: channelRow.bottom
                anchors.topMargin: 16
                width: parent.width
                anchors.bottom: parent.bottom
                clip: true
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                model: catchUpState.programs
                delegate: CatchUpProgramItem {
                    required property var modelData
                    required property int index
                    width: programList.width
                    time: modelData.time
                    title: modelData.title
                    description: modelData.description
                    archived: modelData.archived
                    live: modelData.live
                    selected: index === catchUpState.selectedProgram
                    onClicked: catchUpState.selectProgram(index)
                }
            }
        }
    }

    LoadingWidget { visible: !catchUpState.loaded }
}
