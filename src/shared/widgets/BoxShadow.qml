import QtQuick
import Qt5Compat.GraphicalEffects

// The raised look: a dark shadow offset (+w, +w) and a light one offset (-w, -w), both with
// blur w and spread w. Place it behind the item it shadows, filling it.
Item {
    id: shadow
    property real shadowWidth: 0
    property color lightColor: Qt.rgba(1, 1, 1, 0.1)
    property color darkColor: Qt.rgba(0, 0, 0, 0.38)
    property real cornerRadius: 0
    visible: shadowWidth > 0

    RectangularGlow {
        x: shadow.shadowWidth
        y: shadow.shadowWidth
        width: shadow.width
        height: shadow.height
        glowRadius: shadow.shadowWidth
        spread: 0.5
        color: shadow.darkColor
        cornerRadius: shadow.cornerRadius + shadow.shadowWidth
    }
    RectangularGlow {
        x: -shadow.shadowWidth
        y: -shadow.shadowWidth
        width: shadow.width
        height: shadow.height
        glowRadius: shadow.shadowWidth
        spread: 0.5
        color: shadow.lightColor
        cornerRadius: shadow.cornerRadius + shadow.shadowWidth
    }
}
