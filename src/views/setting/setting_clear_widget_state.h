#pragma once

#include "check_list_state.h"

#include <QtQml/qqmlregistration.h>

// Clearing viewing history: the watched items of one kind (movies, series or channels); OK
// hands the ticked ones to the content state, which forgets their history.
class SettingClearWidgetState : public CheckListState {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit SettingClearWidgetState(QObject *parent = nullptr)
        : CheckListState(ContentsType::movie, parent) {}

    // OK: clears the history of the ticked items (an empty selection is sent too) and closes.
    Q_INVOKABLE void clear();

protected:
    void load() override;
};
