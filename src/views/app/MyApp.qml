import QtQuick
import QtQuick.Controls
import Quorvel

// The application root: the window, the navigation stack, dialogs and toasts.
ApplicationWindow {
    id: root
    title: "Quorvel"
    width: 1280
    height: 720
    color: AppColors.background
    font: AppFonts.bodyLarge

    // The home screen takes the close request over while it exists (its exit dialog); on any
    // other screen the window closes and the program ends, its store flushed first.
    onClosing: function(close) {
        close.accepted = AppExit.windowClosing()
    }

    // Keys go to the screen on top from the moment it is there, not only once its transition
    // ends: a quick Enter then Down must not reach the screen that is leaving.
    // One diagnostic line per screen change (seen only with QUORVEL_LOG=1).
    function topChanged(screen) {
        if (stack.currentItem)
            stack.currentItem.forceActiveFocus()
        console.info("screen", screen, stack.currentItem ? "shown" : "failed")
    }

    StackView {
        id: stack
        anchors.fill: parent
        focus: true
        pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 } }
        pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 } }
        popEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 } }
        popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 } }
        replaceEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 } }
        replaceExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 } }
    }

    Connections {
        target: Navigator
        function onPushRequested(screen, properties) {
            stack.push(Navigator.urlFor(screen), properties)
            root.topChanged(screen)
        }
        function onPopRequested() {
            stack.pop()
            root.topChanged(Navigator.top)
        }
        function onReplaceAllRequested(screen, properties) {
            stack.clear(StackView.Immediate)
            stack.push(Navigator.urlFor(screen), properties, StackView.Immediate)
            root.topChanged(screen)
        }
    }

    // Later, once every Connections below is listening.
    Component.onCompleted: Qt.callLater(AppRoot.start)

    ReminderOffer { anchors.fill: parent }
    DialogHost { anchors.fill: parent }
    ToastHost { anchors.fill: parent }
}
