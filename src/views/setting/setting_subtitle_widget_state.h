#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The subtitle look: shown or hidden, the size (10 to 60) and the text and background
// colours. Every change is stored at once; the next player that opens draws with it.
class SettingSubtitleWidgetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(int size READ size NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY changed)
public:
    static constexpr int kMinSize = 10;
    static constexpr int kMaxSize = 60;

    // Reads the four settings.
    explicit SettingSubtitleWidgetState(QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int size() const { return m_size; }
    QColor color() const { return m_color; }
    QColor backgroundColor() const { return m_background; }

    // "+" (larger) or "-": one step within the bounds; the size is stored in either case.
    Q_INVOKABLE void setSubtile(bool larger);
    // The colour picked for the text or the background, stored as a decimal ARGB number.
    Q_INVOKABLE void pickColor(bool background, const QColor &color);
    // The same from the picker's hue, saturation and value (0 to 1); the colour keeps its
    // opacity, so the background stays see-through.
    Q_INVOKABLE void pickHsv(bool background, qreal hue, qreal saturation, qreal value);

signals:
    void changed();

private:
    bool m_enabled = true;
    int m_size = 20;
    QColor m_color;
    QColor m_background;
};
