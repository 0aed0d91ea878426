import QtQuick
import Quorvel

// Hiding the live, movie or series categories.
CheckListPanel {
    id: widget
    property int dialogId: 0
    property int kind: 3
    listState: categoriesState
    onAccepted: categoriesState.lock()

    LockCategoryListState {
        id: categoriesState
        kind: widget.kind
        dialogId: widget.dialogId
    }
}
