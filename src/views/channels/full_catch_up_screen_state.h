#pragma once

#include "live_list_models.h"
#include "live_screen_state.h"

#include <QtQml/qqmlregistration.h>

// The first screen of the catch-up chain: a grid of the channel categories that hold at least
// one channel with an archive.
class FullCatchUpScreenState : public CatchUpGridState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CategoryListModel *categories READ categories CONSTANT)

public:
    explicit FullCatchUpScreenState(QObject *parent = nullptr);

    CategoryListModel *categories() { return &m_model; }

    Q_INVOKABLE void selectCategory(int position);
    // Enter (after the PIN for an adult title), or a click after the entry's own PIN question.
    Q_INVOKABLE void onClickCategory(int position);

private:
    void contentChanged() override;
    int entryCount() const override { return m_model.count(); }
    void select(int position) override { selectCategory(position); }
    void enter(int position) override;
    void leaving() override;

    CategoryListModel m_model;
};
