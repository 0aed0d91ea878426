#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// Floating messages. The QML root shows what `toastRequested` asks for.
class ToastService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Not default-constructible, so QML takes the one instance from create().
    explicit ToastService(QObject *parent) : QObject(parent) {}
    static ToastService *instance();
    static ToastService *create(QQmlEngine *, QJSEngine *);

    // `bottom` < 0 puts the toast in the middle of the window (half the height less 30).
    Q_INVOKABLE void showToast(const QString &text, qreal bottom = -1, int seconds = 1,
                               qreal width = 300);
    // Where the toast's bottom edge stands above the window's bottom.
    Q_INVOKABLE static qreal bottomDistance(qreal requested, qreal windowHeight);

    QString lastText() const { return m_lastText; }

signals:
    void toastRequested(const QString &text, qreal bottom, int milliseconds, qreal width);

private:
    QString m_lastText;
};
