import QtQuick
import QtQuick.Controls
import Quorvel

// The PIN field: at most four hidden characters, centred, digits.
TextField {
    id: field
    property bool valid: true
    property bool darkVariant: false
    signal completed(string text)

    maximumLength: 4
    echoMode: TextInput.Password
    passwordCharacter: "•"
    placeholderText: "****"
    placeholderTextColor: Qt.rgba(1, 1, 1, 0.4)
    horizontalAlignment: TextInput.AlignHCenter
    inputMethodHints: Qt.ImhDigitsOnly
    font.pixelSize: 22
    font.letterSpacing: 20
    color: "white"
    background: Rectangle {
        radius: 8
        color: field.activeFocus ? Qt.rgba(0, 0, 0, 0.54) : Qt.rgba(1, 1, 1, 0.1)
        border.width: 1.5
        border.color: field.valid || field.darkVariant ? "white" : "red"
    }
    onAccepted: {
        const entered = text
        focus = false
        completed(entered)
    }
}
