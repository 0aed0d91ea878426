import QtQuick
import QtQuick.Controls
import Quorvel
import Quorvel.Player

// The layer over the video: keys, the three bars, picture mode, the channel information and
// the status overlay. The rules live in PlayerControlBarState.
FocusScope {
    id: bar
    required property PlayerControlBarState barState
    property var video
    readonly property var player: bar.barState ? bar.barState.player : null
    readonly property bool paused: bar.player ? bar.player.paused : true
    readonly property real volume: bar.player ? bar.player.volume : 0

    focus: true
    Component.onCompleted: {
        bar.barState.setWindow(Window.window)
        bar.barState.onScreen = true
        bar.barState.appear()
        bar.forceActiveFocus()
    }
    Component.onDestruction: if (bar.barState) bar.barState.onScreen = false
    onWidthChanged: bar.barState.setLayoutWidth(bar.width, Screen.width)
    Keys.onPressed: function(event) {
        event.accepted = bar.barState.handleKeyboard(event.key, event.isAutoRepeat)
    }

    // An icon of assets/images, white, 40 in size. Like every control here it takes no keys.
    component IconButton: Item {
        id: button
        property string icon
        property int size: 40
        signal clicked()
        objectName: "icon:" + icon
        width: size
        height: size
        TintedImage {
            objectName: "picture"
            anchors.centerIn: parent
            size: button.size
            tint: "white"
            opacity: hover.containsMouse ? 1 : 0.85
            source: "qrc:/assets/images/" + button.icon + ".png"
        }
        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }

    component ProgramEntry: Row {
        id: entry
        property var info: ({})
        readonly property bool isLeft: entry.info.isLeft === true
        spacing: 8
        layoutDirection: entry.isLeft ? Qt.LeftToRight : Qt.RightToLeft
        visible: entry.info.text !== undefined
        // The "Live" badge: a button that does nothing.
        NormalBtn {
            visible: entry.info.live === true
            title: "Live"
            width: 56
            height: 26
            radius: 6
        }
        Text {
            width: Math.min(implicitWidth, 480)
            text: entry.info.text || ""
            color: "white"
            font.pixelSize: 17
            elide: Text.ElideRight
            horizontalAlignment: entry.isLeft ? Text.AlignLeft : Text.AlignRight
        }
    }

    // Hover over the whole layer, its buttons included: pointing at a button keeps the bars.
    HoverHandler {
        onPointChanged: if (hovered) bar.barState.onHover()
        onHoveredChanged: if (!hovered) bar.barState.onPointerExited()
    }
    MouseArea {
        anchors.fill: parent
        onClicked: if (bar.barState.pictureMode) bar.barState.setPictureMode(false)
    }

    // The status overlay shows whether or not the bars do.
    LoadingWidget { visible: bar.barState.showBuffering }
    NosignalWidget {
        objectName: "noSignal"
        anchors.fill: parent
        visible: bar.barState.showNoSignal
        reason: bar.barState.noSignalText
    }
    // A dropped live stream being opened again: the last frame stays, with this line.
    Rectangle {
        objectName: "reconnecting"
        visible: reconnectLine.text.length > 0 && !bar.barState.showNoSignal
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: bar.barState.barsVisible ? 150 : 24
        width: reconnectLine.implicitWidth + 24
        height: reconnectLine.implicitHeight + 12
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.6)
        Text {
            id: reconnectLine
            anchors.centerIn: parent
            text: bar.barState.reconnectText
            color: "white"
            font.pixelSize: 15
        }
    }

    Image {
        visible: bar.barState.pictureMode
        x: 6
        y: 6
        width: 35
        height: 35
        rotation: -90
        source: "qrc:/assets/images/pip_out.png"
        fillMode: Image.PreserveAspectFit
    }

    // The stream facts row, toggled by I or the remote's info key; under the top bar when
    // the bars show.
    Rectangle {
        objectName: "streamFacts"
        visible: bar.barState.factsShown && !bar.barState.pictureMode
                 && bar.barState.streamFacts !== ""
        // Clear of the volume column while the bars show.
        x: bar.barState.barsVisible ? 72 : 16
        y: bar.barState.barsVisible ? 70 : 12
        z: 1
        width: factsText.implicitWidth + 24
        height: factsText.implicitHeight + 12
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.54)
        Text {
            id: factsText
            anchors.centerIn: parent
            text: bar.barState.streamFacts
            color: "white"
            font.pixelSize: 17
        }
    }

    Item {
        anchors.fill: parent
        visible: bar.barState.barsVisible

        // Top bar.
        Rectangle {
            id: top
            anchors.left: parent.left
            anchors.right: parent.right
            height: 60
            color: Qt.rgba(0, 0, 0, 0.54)
            BackBtn {
                visible: bar.barState.titleBarHeight !== 0
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                onClicked: bar.barState.goBack()
            }
            Image {
                visible: bar.barState.titleBarHeight === 0
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 25
                fillMode: Image.PreserveAspectFit
                source: "qrc:/assets/images/back_icon.png"
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    cursorShape: Qt.PointingHandCursor
                    onClicked: bar.barState.setFullScreen(false)
                }
            }
            Text {
                anchors.centerIn: parent
                width: parent.width - 300
                horizontalAlignment: Text.AlignHCenter
                text: bar.barState.title
                color: "white"
                font: AppFonts.titleLarge
                elide: Text.ElideRight
            }
            TimeCounter {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        // Middle bar: the volume column and the picture-mode button.
        Column {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            IconButton { icon: "volume_up"; onClicked: bar.barState.volumUp() }
            Slider {
                objectName: "volumeSlider"
                // Keys stay with the bar's state: a clicked slider would take the arrows.
                focusPolicy: Qt.NoFocus
                orientation: Qt.Vertical
                height: 160
                anchors.horizontalCenter: parent.horizontalCenter
                from: 0
                to: 1
                value: bar.volume / 200
                onMoved: bar.barState.setSliderVolume(value)
            }
            IconButton { icon: "volume_down"; onClicked: bar.barState.volumDown() }
        }
        Image {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            source: "qrc:/assets/images/pip_in.png"
            MouseArea { anchors.fill: parent; onClicked: bar.barState.setPictureMode(true) }
        }

        // Bottom bar.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: bottom.implicitHeight + 16
            color: Qt.rgba(0, 0, 0, 0.54)
            Column {
                id: bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 4

                Column {
                    visible: bar.barState.showsChannelInfo
                    width: parent.width
                    spacing: 6
                    Row {
                        spacing: 12
                        NetworkImage {
                            width: 80
                            height: 50
                            fillMode: Image.PreserveAspectFit
                            source: bar.barState.channelIcon
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: bar.barState.channelTitle
                            color: "white"
                            font: AppFonts.headlineSmall
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                        }
                    }
                    Item {
                        width: parent.width
                        height: 28
                        ProgramEntry { anchors.left: parent.left; info: bar.barState.leftProgram }
                        ProgramEntry { anchors.right: parent.right; info: bar.barState.rightProgram }
                    }
                    Timer {
                        interval: 30000
                        repeat: true
                        running: parent.visible
                        onTriggered: bar.barState.updateChannelInfo()
                    }
                }

                // The seek bar.
                Slider {
                    id: seekBar
                    objectName: "seekBar"
                    focusPolicy: Qt.NoFocus
                    width: parent.width
                    height: 20
                    from: 0
                    to: Math.max(1, bar.player ? bar.player.duration : 1)
                    value: bar.player ? bar.player.position : 0
                    onMoved: if (bar.player) bar.player.seek(value)
                    // The player theme: white over white at 24 %, thicker under the pointer.
                    background: Rectangle {
                        x: seekBar.leftPadding
                        y: seekBar.topPadding + (seekBar.availableHeight - height) / 2
                        width: seekBar.availableWidth
                        height: seekBar.hovered ? 5.6 : 3.2
                        radius: height / 2
                        color: Qt.rgba(1, 1, 1, 0.24)
                        Rectangle {
                            width: seekBar.visualPosition * parent.width
                            height: parent.height
                            radius: parent.radius
                            color: "white"
                        }
                    }
                    handle: Rectangle {
                        x: seekBar.leftPadding + seekBar.visualPosition * (seekBar.availableWidth - width)
                        y: seekBar.topPadding + (seekBar.availableHeight - height) / 2
                        width: 12
                        height: 12
                        radius: 6
                        color: "white"
                    }
                }
                PlayerIndicator { width: parent.width; player: bar.player }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 16
                    IconButton { icon: "skip_previous"; onClicked: bar.barState.skip(false) }
                    IconButton { icon: "fast_rewind"; onClicked: bar.barState.seekPreview() }
                    IconButton {
                        icon: bar.paused ? "play" : "pause"
                        onClicked: if (bar.player) bar.player.togglePause()
                    }
                    IconButton { icon: "fast_forward"; onClicked: bar.barState.seekForward() }
                    IconButton { icon: "skip_next"; onClicked: bar.barState.skip(true) }
                }
                Row {
                    anchors.right: parent.right
                    spacing: 16
                    NormalBtn {
                        objectName: "sourceButton"
                        visible: bar.barState.sourceText.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        width: 110
                        height: 32
                        fill: Qt.rgba(1, 1, 1, 0.15)
                        title: bar.barState.sourceText
                        onClicked: bar.barState.showSources()
                    }
                    IconButton { icon: "music_note"; onClicked: bar.barState.setAutioTrack() }
                    IconButton { icon: "subtitles"; onClicked: bar.barState.setSubtitle() }
                    IconButton {
                        objectName: "fullScreenToggle"
                        icon: bar.barState.fullScreen ? "fullscreen_exit" : "fullscreen"
                        onClicked: bar.barState.toggleFullScreen()
                    }
                }
                IconButton {
                    visible: bar.barState.hasEpisods
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: "arrow_down"
                    onClicked: bar.barState.showEpisods()
                }
            }
        }
    }
}
