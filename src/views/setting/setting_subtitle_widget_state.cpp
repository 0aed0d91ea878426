/*
 * Holds the subtitle settings shown on a QML settings page. The constructor reads the enabled
 * flag, the size and the two colours from UtilRepository, but only when that service is
 * registered; otherwise the field defaults stay. Each setter first writes the new value through
 * saveCoreSetting and only then compares it with the held one. So a repeated or clamped value is
 * still stored, while changed is emitted only when the held value really moves.
 */
#include "setting_subtitle_widget_state.h"

#include "repositories/util/util_repository.h"
#include "setting_support.h"
#include "shared/config/service_registry.h"

#include <algorithm>
#include <cmath>

SettingSubtitleWidgetState::SettingSubtitleWidgetState(QObject *parent)
    : QObject(parent), m_color(QColor::fromRgba(0xFFFFFFFF)),
      m_background(QColor::fromRgba(0x61000000)) {
    if (!ServiceRegistry::instance().isRegistered<UtilRepository>())
        return;
    const UtilRepository &util = service<UtilRepository>();
    m_enabled = util.getSubtitleEnabled();
    const double size = util.getSubtitleSize();
    // The stored size is a double. A stored 20.4 rounds to 20, and a stored 75 is clamped to 60,
    // so size never leaves the 10 to 60 range.
    m_size = std::clamp(int(std::lround(size)), kMinSize, kMaxSize);
    m_color = QColor::fromRgba(util.getSubtitleColor(false));
    m_background = QColor::fromRgba(util.getSubtitleColor(true));
}

void SettingSubtitleWidgetState::setEnabled(bool enabled) {
    saveCoreSetting("subtitle-enabled", enabled ? QStringLiteral("1") : QStringLiteral("0"));
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit changed();
}

void SettingSubtitleWidgetState::setSubtile(bool larger) {
    const int next = std::clamp(m_size + (larger ? 1 : -1), kMinSize, kMaxSize);
    // The size is stored with a ".0" suffix. From 60, a larger step stays at 60, is saved as
    // "60.0" and emits nothing.
    saveCoreSetting("subtitle-size", QString::number(next) + QStringLiteral(".0"));
    if (next == m_size)
        return;
    m_size = next;
    emit changed();
}

void SettingSubtitleWidgetState::pickColor(bool background, const QColor &color) {
    if (!color.isValid())
        return;
    saveCoreSetting(background ? "subtitle-background-color" : "subtitle-color",
                    QString::number(quint32(color.rgba())));
    QColor &slot = background ? m_background : m_color;
    if (slot == color)
        return;
    slot = color;
    emit changed();
}

void SettingSubtitleWidgetState::pickHsv(bool background, qreal hue, qreal saturation,
                                         qreal value) {
    const QColor current = background ? m_background : m_color;
    // The end of the hue bar is red again, as its start.
    if (!(hue >= 0.0 && hue < 1.0))
        hue = 0.0;
    pickColor(background, QColor::fromHsvF(hue, std::clamp(saturation, 0.0, 1.0),
                                           std::clamp(value, 0.0, 1.0), current.alphaF()));
}
