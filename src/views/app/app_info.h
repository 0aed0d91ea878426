#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the QML controls read from the program: the version, interface texts, the clipboard.
class AppInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
public:
    static AppInfo *instance();
    static AppInfo *create(QQmlEngine *, QJSEngine *);

    QString appVersion() const;
    // The interface text of `key` in the current language, else `fallback`.
    Q_INVOKABLE QString text(const QString &key, const QString &fallback) const;
    Q_INVOKABLE void copyToClipboard(const QString &text) const;
    Q_INVOKABLE static bool isAdult(const QString &title);
    Q_INVOKABLE static QString timeFromSeconds(qint64 seconds);
};
