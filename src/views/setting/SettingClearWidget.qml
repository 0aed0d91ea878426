import QtQuick
import Quorvel

// Clearing the viewing history of watched movies, series or channels.
CheckListPanel {
    id: widget
    property int dialogId: 0
    property int kind: 0
    listState: clearState
    onAccepted: clearState.clear()

    SettingClearWidgetState {
        id: clearState
        kind: widget.kind
        dialogId: widget.dialogId
    }
}
