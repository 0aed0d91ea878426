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

    // A screen with both shared buttons; its own key handler stands for the screen's state.
    Component {
        id: keyedScreen
        FocusScope {
            property var keys: []
            width: 400
            height: 100
            // Tab is left to Qt Quick's focus chain, which no button may join.
            Keys.onPressed: function(event) {
                keys.push(event.key)
                event.accepted = event.key !== Qt.Key_Tab
            }
            NormalBtn { objectName: "normal"; width: 120; height: 40; hoverInset: 5 }
            IconBtn { objectName: "icon"; x: 200; width: 46; height: 46; iconName: "reload_icon.png" }
        }
    }

    TestCase {
        name: "SharedButtons"
        when: windowShown

        function test_clickRunsTheActionKeysGoToTheScreen_data() {
            return [ { tag: "NormalBtn", name: "normal" }, { tag: "IconBtn", name: "icon" } ]
        }
        // A focused button (the home screen focuses a hovered one) leaves Enter to the screen.
        function test_clickRunsTheActionKeysGoToTheScreen(data) {
            const screen = createTemporaryObject(keyedScreen, root)
            const button = findChild(screen, data.name)
            const clicks = createTemporaryObject(signalSpyComponent, root, { target: button,
                                                                          signalName: "clicked" })
            mouseClick(button)
            compare(clicks.count, 1)
            button.forceActiveFocus()
            verify(button.activeFocus)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            keyClick(Qt.Key_Space)
            compare(clicks.count, 1)
            compare(screen.keys, [Qt.Key_Return, Qt.Key_Enter, Qt.Key_Space])
        }

        function test_tabDoesNotFocusAButton() {
            const screen = createTemporaryObject(keyedScreen, root)
            screen.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(!findChild(screen, "normal").activeFocus)
            verify(!findChild(screen, "icon").activeFocus)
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

    Component { id: categoryItem; CategoryItem { width: 260; height: 80 } }
    Component { id: afterLayout; Item { property int runs: 0
                                        AfterLayoutMixin { onAfterFirstLayout: parent.runs++ } } }
    Component { id: searchView; SearchView { width: 300; height: 44 } }
    Component { id: posterTile; ContentItem { tileWidth: 180; posterHeight: 200 } }

    TestCase {
        name: "CategoryItem"
        when: windowShown

        function test_titlesAndCounts_data() {
            return [
                { tag: "virtual, large", id: "all", title: "all", large: true, kind: 0, count: 7,
                  shown: "All", countText: "7 movies" },
                { tag: "virtual, compact", id: "recent", title: "recent", large: false, kind: 3,
                  count: 2, shown: "Recently Viewed", countText: "2" },
                { tag: "own title, large", id: "30", title: "Sport", large: true, kind: 3,
                  count: 12, shown: "Sport", countText: "12 channels" },
                { tag: "resume, series kind", id: "continue-watching", title: "c", large: true,
                  kind: 2, count: 0, shown: "Resume to Watch", countText: "0 series" },
            ]
        }
        function test_titlesAndCounts(data) {
            const item = createTemporaryObject(categoryItem, root, {
                categoryId: data.id, title: data.title, large: data.large, kind: data.kind,
                count: data.count })
            compare(item.shownTitle, data.shown)
            const count = findChild(item, data.large ? "largeCount" : "compactCount")
            compare(count.text, data.countText)
            verify(count.visible)
        }

        function test_clickSelectsOrAsksForThePin_data() {
            return [
                { tag: "plain category selects at once", title: "Sport", selects: 1, asks: 0 },
                { tag: "adult category asks first", title: "Adult Night", selects: 0, asks: 1 },
            ]
        }
        function test_clickSelectsOrAsksForThePin(data) {
            const item = createTemporaryObject(categoryItem, root, { categoryId: "32",
                                                                    title: data.title })
            const selected = createTemporaryObject(signalSpyComponent, root, {
                target: item, signalName: "selectRequested" })
            const asked = createTemporaryObject(signalSpyComponent, root, {
                target: DialogService, signalName: "alertRequested" })
            mouseClick(item)
            compare(selected.count, data.selects)
            compare(asked.count, data.asks)
            if (data.asks > 0) {
                const id = asked.signalArguments[0][0]
                compare(asked.signalArguments[0][1], "PinCodeWidget")
                verify(!DialogService.submitPin(id, "1111"))
                compare(selected.count, 0)
                verify(DialogService.submitPin(id, "5831"))
                compare(selected.count, 1)
            }
        }

        function test_hoverBrightens() {
            const item = createTemporaryObject(categoryItem, root, { categoryId: "1", title: "A" })
            mouseMove(root, root.width - 1, root.height - 1)
            verify(!item.hovered)
            mouseMove(item, 10, 10)
            tryCompare(item, "hovered", true)
        }
    }

    TestCase {
        name: "AfterLayoutMixin"
        when: windowShown

        function test_runsOnceAfterTheFirstFrame() {
            const screen = createTemporaryObject(afterLayout, root)
            compare(screen.runs, 0) // not before the frame that shows it
            tryCompare(screen, "runs", 1)
            wait(100) // later frames do not run it again
            screen.width = 10
            wait(50)
            compare(screen.runs, 1)
        }
    }

    TestCase {
        name: "SearchView"
        when: windowShown

        // The search texts belong to the content state, which outlives each case: empty them
        // (through the state: keys sent before the field has the focus would be lost).
        function clearText(primary) {
            const view = createTemporaryObject(searchView, root, { primary: primary })
            view.fieldState.search("")
            tryCompare(view.fieldState, "stateText", "")
        }
        function init() {
            clearText(true)
            clearText(false)
        }

        // Each keystroke reaches the content state's search text, whole and at once.
        function test_eachChangeIsPublishedWhole() {
            const view = createTemporaryObject(searchView, root, { primary: false })
            view.focusField()
            keyClick(Qt.Key_A)
            tryCompare(view.fieldState, "stateText", "a")
            keyClick(Qt.Key_B)
            tryCompare(view.fieldState, "stateText", "ab")
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            tryCompare(view.fieldState, "stateText", "")
        }

        // A field made while its search text holds a title shows it; the other text is apart.
        function test_showsTheCurrentSearchText() {
            const first = createTemporaryObject(searchView, root, { primary: true })
            first.focusField()
            keyClick(Qt.Key_N)
            keyClick(Qt.Key_E)
            keyClick(Qt.Key_W)
            keyClick(Qt.Key_S)
            tryCompare(first.fieldState, "stateText", "news")
            const second = createTemporaryObject(searchView, root, { primary: true })
            compare(second.text, "news")
            const other = createTemporaryObject(searchView, root, { primary: false })
            compare(other.text, "")
        }

        function test_enterDropsTheFocus() {
            const view = createTemporaryObject(searchView, root)
            view.focusField()
            verify(view.activeFocus)
            keyClick(Qt.Key_X)
            keyClick(Qt.Key_Return)
            verify(!view.activeFocus)
            compare(view.text, "x")
        }
    }

    TestCase {
        name: "ContentItem"
        when: windowShown

        function test_progressBar_data() {
            return [
                { tag: "none at 0", progress: 0, shown: false },
                { tag: "0.37: three to six", progress: 0.37, shown: true, done: 3, left: 6 },
                { tag: "0.05: all empty", progress: 0.05, shown: true, done: 0, left: 9 },
                { tag: "1: all red", progress: 1, shown: true, done: 10, left: 0 },
            ]
        }
        function test_progressBar(data) {
            const tile = createTemporaryObject(posterTile, root, { progress: data.progress })
            const bar = findChild(tile, "progressBar")
            compare(bar.visible, data.shown)
            if (!data.shown)
                return
            const done = findChild(tile, "progressDone")
            const left = findChild(tile, "progressLeft")
            fuzzyCompare(done.width, bar.width * data.done / (data.done + data.left), 0.01)
            fuzzyCompare(left.width, bar.width * data.left / (data.done + data.left), 0.01)
        }

        function test_rating_data() {
            return [
                { tag: "one decimal", rating: "4.26", shown: "4.3" },
                { tag: "whole number", rating: "3", shown: "3.0" },
                { tag: "not a number", rating: "n/a", shown: "0.0" },
                { tag: "empty", rating: "", shown: "0.0" },
            ]
        }
        function test_rating(data) {
            const tile = createTemporaryObject(posterTile, root, { rating5: data.rating })
            compare(tile.ratingText, data.shown)
        }

        function test_ratingBadge_data() {
            return [
                { tag: "a rating", rating: "0.0", shown: true },
                { tag: "no rating of its own (a list's film)", rating: "", shown: false },
            ]
        }
        function test_ratingBadge(data) {
            const tile = createTemporaryObject(posterTile, root, { rating5: data.rating })
            compare(findChild(tile, "ratingBadge").visible, data.shown)
        }

        function test_hoverAndTap() {
            const tile = createTemporaryObject(posterTile, root)
            const hovered = createTemporaryObject(signalSpyComponent, root, { target: tile,
                                                                           signalName: "hovered" })
            const tapped = createTemporaryObject(signalSpyComponent, root, { target: tile,
                                                                          signalName: "tapped" })
            mouseMove(root, root.width - 1, root.height - 1)
            mouseMove(tile, 20, 20)
            tryCompare(hovered, "count", 1)
            mouseClick(tile, 20, 20)
            compare(tapped.count, 1)
        }
    }

    Component { id: dialogHost; DialogHost { anchors.fill: parent } }

    TestCase {
        name: "DialogHost"
        when: windowShown

        function test_pinDialogOpensAndClosesOnTheRightPin() {
            const host = createTemporaryObject(dialogHost, root)
            let unlocked = 0
            const id = CardActions.askPin(function() { unlocked++ })
            const dialog = host.open[id]
            verify(dialog)
            tryCompare(dialog, "visible", true)
            compare(dialog.title, "PARENT CONTROL")
            // The content keeps its top padding under the 55-high title bar.
            const content = dialog.contentItem.children[2].children[0]
            compare(content.mapToItem(dialog.contentItem, 0, 0).y, 56 + 30)
            verify(DialogService.submitPin(id, "5831"))
            compare(unlocked, 1)
            tryCompare(dialog, "visible", false)
        }
    }

    Component { id: channelCard; SearchChannelItem { title: "Arena Sport HD" } }
    Component { id: contentCard; SearchContentItem { title: "Harbour Lights" } }

    TestCase {
        name: "ResultCards"
        when: windowShown

        function test_logoHeight_data() {
            return [
                { tag: "absent: compact window", given: -1, field: 80 + 35 },
                { tag: "given by the screen", given: 70, field: 70 + 35 },
            ]
        }
        function test_logoHeight(data) {
            const card = createTemporaryObject(channelCard, root, { logoHeight: data.given })
            compare(card.pictureHeight, data.field)
        }

        function test_selectedCardStandsHigher() {
            const plain = createTemporaryObject(contentCard, root)
            const chosen = createTemporaryObject(contentCard, root, { selected: true })
            compare(plain.pictureHeight, 180) // compact window
            tryVerify(function() { return chosen.children[0].y < plain.children[0].y })
        }
    }

    Component { id: homeScreen; HomeScreen { width: 1280; height: 720 } }

    TestCase {
        name: "HomeScreen"
        when: windowShown

        function test_closeButtonAndEscapeOpenTheExitDialog() {
            const screen = createTemporaryObject(homeScreen, root)
            const asked = createTemporaryObject(signalSpyComponent, root, {
                target: DialogService, signalName: "yesNoRequested" })
            verify(!AppExit.windowClosing()) // the window stays and asks
            compare(asked.count, 1)
            compare(asked.signalArguments[0][1], "Exit")
            verify(screen.screenState.exitDialogOpen)
            DialogService.answerNo(asked.signalArguments[0][0])
            verify(!screen.screenState.exitDialogOpen)
            screen.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            compare(asked.count, 2)
            DialogService.answerNo(asked.signalArguments[1][0])
        }

        // The dialog's keys go through its own state: Right moves to NO, Enter answers it.
        function test_exitDialogKeys() {
            const host = createTemporaryObject(dialogHost, root)
            const screen = createTemporaryObject(homeScreen, root)
            const asked = createTemporaryObject(signalSpyComponent, root, {
                target: DialogService, signalName: "yesNoRequested" })
            screen.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            verify(screen.screenState.exitDialogOpen)
            const dialog = host.open[asked.signalArguments[0][0]]
            tryCompare(dialog, "opened", true)
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Return)
            verify(!screen.screenState.exitDialogOpen)
        }
    }
}
