import QtQuick

// Put inside a screen: afterFirstLayout runs once, right after the first frame that shows the
// screen has been drawn (screens select and focus their first item there).
Item {
    id: mixin
    signal afterFirstLayout()
    property bool fired: false
    visible: false

    Connections {
        target: mixin.Window.window
        enabled: !mixin.fired
        function onFrameSwapped() {
            mixin.fired = true
            mixin.afterFirstLayout()
        }
    }
}
