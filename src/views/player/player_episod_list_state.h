#pragma once

#include "models/record_meta_types.h"
#include "models/series.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The strip of the season's episodes over the player: highlight, keys, scrolling and the
// report of the choice (-1: closed without one).
class PlayerEpisodListState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the player screen")
    // Season-sized: one {title, icon} map per episode.
    Q_PROPERTY(QVariantList episods READ episods NOTIFY episodsChanged)
    Q_PROPERTY(int index READ index NOTIFY indexChanged)

public:
    explicit PlayerEpisodListState(QObject *parent = nullptr) : QObject(parent) {}

    void setEpisods(const std::vector<EpisodPtr> &episods);
    // The playing episode's position; highlighted once the strip has been laid out.
    void setSelectedEpisodIndex(int index) { m_selectedEpisodIndex = index; }
    QVariantList episods() const { return m_episods; }
    int count() const { return int(m_episods.size()); }
    int index() const { return m_index; }

    // Opening: highlight the playing episode; far along the season the strip scrolls to it.
    Q_INVOKABLE void afterFirstLayout();
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    // -1 keeps the index (the list gained focus).
    Q_INVOKABLE void episodscrollMove(int index = -1);
    Q_INVOKABLE void selectEpisod(int position);
    Q_INVOKABLE void close() { emit reported(-1); }

signals:
    void episodsChanged();
    void indexChanged();
    void scrollRequested(int position, int milliseconds);
    void reported(int position);

private:
    void setIndex(int index);

    QVariantList m_episods;
    int m_selectedEpisodIndex = -1;
    int m_index = -1;
};
