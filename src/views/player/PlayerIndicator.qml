import QtQuick
import Quorvel

// Position on the left, length on the right, redrawn every second while on screen.
Item {
    id: indicator
    property var player
    property real position: 0
    property real duration: 0
    implicitHeight: 28

    function update() {
        indicator.position = indicator.player ? indicator.player.position : 0
        indicator.duration = indicator.player ? indicator.player.duration : 0
    }
    Component.onCompleted: update()
    onVisibleChanged: if (visible) update()
    Timer {
        interval: 1000
        repeat: true
        running: indicator.visible
        onTriggered: indicator.update()
    }
    Text {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: AppInfo.timeFromSeconds(Math.floor(indicator.position))
        color: "white"
        font.pixelSize: 20
    }
    Text {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: AppInfo.timeFromSeconds(Math.floor(indicator.duration))
        color: "white"
        font.pixelSize: 20
    }
}
