import QtQuick
import Quorvel

// "Version: " and the build's version text.
Text {
    text: "Version: " + AppInfo.appVersion
    color: Qt.rgba(1, 1, 1, 0.54)
    font: AppFonts.titleMedium
}
