import QtQuick
import Quorvel

// The clock, in the chosen format, redrawn every 10 seconds while it is on screen.
Text {
    id: clock
    color: AppColors.unselected
    font.pixelSize: 18
    text: AppInfo.clockText()
    Timer {
        interval: 10000
        repeat: true
        running: clock.visible
        onTriggered: clock.text = AppInfo.clockText()
    }
}
