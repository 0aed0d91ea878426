import QtQuick

// Circling dots, white at 38 %, 80 in size, one turn in 1.2 s.
Item {
    width: 80
    height: 80
    anchors.centerIn: parent
    Item {
        id: ring
        anchors.fill: parent
        Repeater {
            model: 8
            Rectangle {
                required property int index
                width: 12
                height: 12
                radius: 6
                color: Qt.rgba(1, 1, 1, 0.38)
                opacity: 0.3 + 0.7 * (index / 7)
                x: ring.width / 2 - 6 + 32 * Math.cos(2 * Math.PI * index / 8)
                y: ring.height / 2 - 6 + 32 * Math.sin(2 * Math.PI * index / 8)
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1200
            loops: Animation.Infinite
        }
    }
}
