#pragma once

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include "guide_screen_state.h"

// The timeline of the guide grid: the half-hour marks and, below them, the rows of programmes
// in view, the programme on air lit, the selection and the line of now. Drawn in one pass from
// the screen state, so a page of rows or a day of time costs one paint, not new items.
class GuideGridItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(GuideScreenState *screenState READ screenState WRITE setScreenState NOTIFY
                   screenStateChanged)
    Q_PROPERTY(int rowHeight MEMBER m_rowHeight NOTIFY layoutChanged)
    Q_PROPERTY(int headerHeight MEMBER m_headerHeight NOTIFY layoutChanged)
    Q_PROPERTY(qreal halfHourWidth MEMBER m_halfHourWidth NOTIFY layoutChanged)

public:
    explicit GuideGridItem(QQuickItem *parent = nullptr);

    GuideScreenState *screenState() const { return m_state; }
    void setScreenState(GuideScreenState *state);

    void paint(QPainter *painter) override;

    // Where a point of the item falls: the row (-1 in the header) and the time.
    Q_INVOKABLE int rowAt(qreal y) const;
    Q_INVOKABLE qint64 timeAt(qreal x) const;

signals:
    void screenStateChanged();
    void layoutChanged();

private:
    void sizeView();
    qreal xOf(qint64 time) const;

    QPointer<GuideScreenState> m_state;
    int m_rowHeight = 64;
    int m_headerHeight = 36;
    qreal m_halfHourWidth = 180;
};
