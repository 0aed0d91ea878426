import QtQuick
import QtQuick.Controls
import Quorvel

// Every recording of the playlist with its state; Enter plays, Delete deletes (asking first),
// R stops a running one. The free space of the recordings folder below.
BackgroundWidget {
    id: screen
    focus: true
    readonly property int rev: AppInfo.revision
    property alias screenState: recordingsState

    RecordingsScreenState { id: recordingsState }

    StackView.onActivated: {
        screen.forceActiveFocus()
        console.info("screen", "RecordingsScreen", "active") // diagnostics: keys reach it from now on
    }
    Keys.onPressed: function(event) {
        event.accepted = recordingsState.handleKeyboard(event.key, event.isAutoRepeat)
    }

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.7) }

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
            onClicked: recordingsState.goBack()
        }
        Text {
            anchors.left: back.right
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: AppInfo.text("recordings", "Recordings", screen.rev)
            color: "white"
            font: AppFonts.headlineMedium
        }
    }

    Text {
        objectName: "noRecordings"
        visible: recordingsState.rows.length === 0
        anchors.centerIn: parent
        text: AppInfo.text("no_recordings",
                           "Nothing recorded yet. Press R on a channel to record it.", screen.rev)
        color: AppColors.unselected
        font: AppFonts.titleMedium
    }

    ListView {
        id: list
        objectName: "recordingList"
        anchors.top: header.bottom
        anchors.bottom: footer.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 30
        clip: true
        spacing: 8
        model: recordingsState.rows
        currentIndex: recordingsState.selectedIndex
        highlightMoveDuration: 150
        delegate: Rectangle {
            id: row
            required property var modelData
            required property int index
            readonly property bool selected: index === recordingsState.selectedIndex
            width: list.width
            height: 72
            radius: 10
            color: selected ? AppColors.accent : AppColors.panel
            border.color: selected ? AppColors.amber : "transparent"
            border.width: 2
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                onEntered: recordingsState.select(row.index)
                onClicked: recordingsState.play(row.index)
            }
            Rectangle {
                id: dot
                visible: row.modelData.running
                anchors.left: parent.left
                anchors.leftMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                radius: 7
                color: "#e53935"
            }
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 44
                anchors.right: facts.left
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    width: parent.width
                    text: row.modelData.title
                    color: "white"
                    font: AppFonts.titleMedium
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    text: [row.modelData.channel, row.modelData.date].filter(part => part !== "").join("  ·  ")
                    color: AppColors.unselected
                    font: AppFonts.bodyMedium
                    elide: Text.ElideRight
                }
            }
            Column {
                id: facts
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    anchors.right: parent.right
                    text: row.modelData.state
                    color: row.modelData.failed ? AppColors.amber : "white"
                    font: AppFonts.bodyLarge
                }
                Text {
                    anchors.right: parent.right
                    text: row.modelData.length + (row.modelData.size !== "" ? "  ·  " + row.modelData.size : "")
                    color: AppColors.unselected
                    font: AppFonts.bodyMedium
                }
            }
        }
    }

    Text {
        id: footer
        objectName: "freeSpace"
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.margins: 30
        text: recordingsState.freeSpaceText
        color: AppColors.unselected
        font: AppFonts.bodyMedium
    }
}
