/*
 * Remembers the last toast's text, logs it and asks QML to show it, converting the duration to
 * milliseconds.
 */
#include "toast_service.h"

#include <QJSEngine>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcToast, "quorvel.toast")

ToastService *ToastService::instance() {
    static ToastService *service = new ToastService(nullptr);
    return service;
}

ToastService *ToastService::create(QQmlEngine *, QJSEngine *) {
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void ToastService::showToast(const QString &text, qreal bottom, int seconds, qreal width) {
    m_lastText = text;
    qCInfo(lcToast) << "toast:" << text;
    // A duration below 1 second becomes 1: 0 gives 1000 ms, 3 gives 3000 ms.
    emit toastRequested(text, bottom, qMax(1, seconds) * 1000, width);
}

qreal ToastService::bottomDistance(qreal requested, qreal windowHeight) {
    // For example -1 in an 800-high window gives 370.
    return requested >= 0 ? requested : windowHeight / 2 - 30;
}
