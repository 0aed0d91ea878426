import QtQuick
import Quorvel

// A hue, saturation and value picker: the area picks saturation (across) and value (down),
// the bar below it the hue. Every move while dragging reports the colour at once.
Column {
    id: picker
    property real hue: 0
    property real saturation: 1
    property real value: 1
    signal picked(real hue, real saturation, real value)
    width: 400
    spacing: 14

    // Starts on `color` (an unsaturated colour has no hue of its own: red's is used).
    function start(color) {
        hue = Math.max(0, color.hsvHue)
        saturation = color.hsvSaturation
        value = color.hsvValue
    }
    function report() { picker.picked(picker.hue, picker.saturation, picker.value) }
    function clamp(v) { return Math.max(0, Math.min(1, v)) }

    Rectangle {
        id: area
        width: picker.width
        height: picker.width * 0.7
        radius: 6
        clip: true
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "white" }
            GradientStop { position: 1; color: Qt.hsva(picker.hue, 1, 1, 1) }
        }
        Rectangle {
            anchors.fill: parent
            radius: 6
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: "black" }
            }
        }
        Rectangle {
            width: 18
            height: 18
            radius: 9
            color: "transparent"
            border.color: picker.value > 0.5 ? "black" : "white"
            border.width: 2
            x: picker.saturation * area.width - width / 2
            y: (1 - picker.value) * area.height - height / 2
        }
        MouseArea {
            anchors.fill: parent
            preventStealing: true
            function pick(mouse) {
                picker.saturation = picker.clamp(mouse.x / width)
                picker.value = 1 - picker.clamp(mouse.y / height)
                picker.report()
            }
            onPressed: function(mouse) { pick(mouse) }
            onPositionChanged: function(mouse) { if (pressed) pick(mouse) }
        }
    }
    Rectangle {
        id: hueBar
        width: picker.width
        height: 18
        radius: 9
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0 / 6; color: Qt.hsva(0 / 6, 1, 1, 1) }
            GradientStop { position: 1 / 6; color: Qt.hsva(1 / 6, 1, 1, 1) }
            GradientStop { position: 2 / 6; color: Qt.hsva(2 / 6, 1, 1, 1) }
            GradientStop { position: 3 / 6; color: Qt.hsva(3 / 6, 1, 1, 1) }
            GradientStop { position: 4 / 6; color: Qt.hsva(4 / 6, 1, 1, 1) }
            GradientStop { position: 5 / 6; color: Qt.hsva(5 / 6, 1, 1, 1) }
            GradientStop { position: 1; color: Qt.hsva(0, 1, 1, 1) }
        }
        Rectangle {
            width: 22
            height: 22
            radius: 11
            anchors.verticalCenter: parent.verticalCenter
            x: picker.hue * hueBar.width - width / 2
            color: Qt.hsva(picker.hue, 1, 1, 1)
            border.color: "white"
            border.width: 2
        }
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            preventStealing: true
            function pick(mouse) {
                picker.hue = picker.clamp((mouse.x - 6) / hueBar.width)
                picker.report()
            }
            onPressed: function(mouse) { pick(mouse) }
            onPositionChanged: function(mouse) { if (pressed) pick(mouse) }
        }
    }
}
