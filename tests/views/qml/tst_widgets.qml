import QtQuick
import QtTest
import Quorvel

Item {
    id: root
    width: 1280
    height: 720

    Component { id: lockField; LockInputWidget { width: 200; height: 50 } }
    Component { id: normalButton; NormalBtn { width: 120; height: 40; hoverInset: 5 } }

    Component { id: toastHost; ToastHost { anchors.fill: parent } }

    TestCase {
        name: "LockInputWidget"
        when: windowShown

        function test_atMostFourCharacters() {
            const field = createTemporaryObject(lockField, root)
            field.forceActiveFocus()
            keyClick(Qt.Key_1); keyClick(Qt.Key_2); keyClick(Qt.Key_3); keyClick(Qt.Key_4)
            keyClick(Qt.Key_5)
            compare(field.text, "1234")
            compare(field.displayText, "••••")
        }

        function test_enterCompletesAndDropsFocus() {
            const field = createTemporaryObject(lockField, root)
            const spy = createTemporaryObject(signalSpyComponent, root, { target: field,
                                                                       signalName: "completed" })
            field.forceActiveFocus()
            keyClick(Qt.Key_5); keyClick(Qt.Key_8)
            keyClick(Qt.Key_Return)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "58")
            verify(!field.activeFocus)
        }
    }

    Component { id: signalSpyComponent; SignalSpy {} }

    TestCase {
        name: "NormalBtn"
        when: windowShown

        function test_clickAndEnterRunTheAction() {
            const button = createTemporaryObject(normalButton, root)
            const spy = createTemporaryObject(signalSpyComponent, root, { target: button,
                                                                       signalName: "clicked" })
            mouseClick(button)
            button.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(spy.count, 2)
        }
    }

    TestCase {
        name: "Toast"
        when: windowShown

        function test_positions_data() {
            return [
                { tag: "default: middle of the window", bottom: -1, expectedBottom: 720 / 2 - 30 },
                { tag: "given distance", bottom: 100, expectedBottom: 100 },
            ]
        }
        function test_positions(data) {
            const host = createTemporaryObject(toastHost, root)
            ToastService.showToast("Failed to connect server", data.bottom, 1, 300)
            const toast = host.children[0]
            compare(toast.width, 300)
            compare(root.height - (toast.y + toast.height), data.expectedBottom)
            compare(toast.x, (root.width - 300) / 2)
            tryCompare(toast, "visible", true)
            tryCompare(toast, "visible", false, 3000)
        }
    }
}
