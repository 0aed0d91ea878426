#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

class QJSEngine;
class QQmlEngine;

// The navigation stack. Screens' C++ states push, pop and replace through it; the QML
// StackView obeys its signals. It keeps the stack itself, so its rules are testable headless.
class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(QString top READ top NOTIFY depthChanged)
public:
    using Closed = std::function<void()>;

    // Not default-constructible, so QML takes the one instance from create().
    explicit Navigator(QObject *parent) : QObject(parent) {}

    static Navigator *instance();
    static Navigator *create(QQmlEngine *, QJSEngine *);

    // Opens `screen`, a QML type of the Quorvel module, over the current one. `onClosed` runs
    // when that screen is popped (not when the whole stack is replaced).
    Q_INVOKABLE void push(const QString &screen, const QVariantMap &properties = {});
    void push(const QString &screen, const QVariantMap &properties, Closed onClosed);
    Q_INVOKABLE void pop();
    Q_INVOKABLE void replaceAll(const QString &screen, const QVariantMap &properties = {});

    // The resource address of a screen or control of the Quorvel module, by type name.
    Q_INVOKABLE static QUrl urlFor(const QString &typeName);

    int depth() const { return int(m_stack.size()); }
    QStringList screens() const;
    QString top() const { return m_stack.empty() ? QString() : m_stack.back().screen; }

signals:
    void pushRequested(const QString &screen, const QVariantMap &properties);
    void popRequested();
    void replaceAllRequested(const QString &screen, const QVariantMap &properties);
    void depthChanged();

private:
    struct Entry {
        QString screen;
        Closed onClosed;
    };
    std::vector<Entry> m_stack;
};
