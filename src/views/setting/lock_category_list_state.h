#pragma once

#include "check_list_state.h"

#include <QtQml/qqmlregistration.h>

// Hiding the categories of one kind (live, movie or series): the kind's categories with the
// hidden ones ticked. The stored list holds the hidden ids of all three kinds; this dialog
// changes only its own kind's ids, so hiding every movie category leaves the hidden live
// categories hidden.
class LockCategoryListState : public CheckListState {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit LockCategoryListState(QObject *parent = nullptr)
        : CheckListState(ContentsType::channel, parent) {}

    // OK: stores the hidden ids and closes the dialog.
    Q_INVOKABLE void lock();

protected:
    void load() override;
};
