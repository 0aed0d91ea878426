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
    // Changes with the interface language; pass it to text() so bindings follow the language.
    Q_PROPERTY(int revision READ revision NOTIFY languageChanged)
public:
    // Not default-constructible, so QML takes the one instance from create().
    explicit AppInfo(QObject *parent) : QObject(parent) {}
    static AppInfo *instance();
    static AppInfo *create(QQmlEngine *, QJSEngine *);

    QString appVersion() const;
    int revision() const { return m_revision; }
    // The interface text of `key` in the current language, else `fallback`.
    Q_INVOKABLE QString text(const QString &key, const QString &fallback, int revision = 0) const;
    // The current time in the chosen clock format.
    Q_INVOKABLE QString clockText() const;
    Q_INVOKABLE void copyToClipboard(const QString &text) const;
    Q_INVOKABLE static bool isAdult(const QString &title);
    Q_INVOKABLE static QString timeFromSeconds(qint64 seconds);
    Q_INVOKABLE static bool isFullScreen(qreal windowHeight) { return windowHeight > 720; }

signals:
    void languageChanged();

private:
    int m_revision = 0;
};
