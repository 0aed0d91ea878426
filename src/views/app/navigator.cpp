/*
 * Keeps the screen stack in C++ as entries of a screen name and an optional closing callback. Each
 * change updates the vector first, then emits the matching request signal and depthChanged, so a
 * QML StackView can mirror it and depth() and top() already agree when listeners run. pop runs the
 * popped entry's callback after its signals, while replaceAll drops every callback without running
 * it.
 */
#include "navigator.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QJSEngine>

Navigator *Navigator::instance() {
    // Created on the first call and never deleted; every later call returns the same object.
    static Navigator *navigator = new Navigator(nullptr); // lives as long as the process
    return navigator;
}

Navigator *Navigator::create(QQmlEngine *, QJSEngine *) {
    // C++ ownership keeps the QML engine from deleting the shared instance when the engine goes
    // away.
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void Navigator::push(const QString &screen, const QVariantMap &properties) {
    push(screen, properties, {});
}

void Navigator::push(const QString &screen, const QVariantMap &properties, Closed onClosed) {
    m_stack.push_back({screen, std::move(onClosed)});
    emit pushRequested(screen, properties);
    emit depthChanged();
}

void Navigator::pop() {
    // The first screen is never popped: the program ends through its exit dialog.
    if (m_stack.size() <= 1)
        return;
    // The callback is moved out before pop_back and runs last, so it sees the shortened stack and
    // may push or pop again itself.
    Closed onClosed = std::move(m_stack.back().onClosed);
    m_stack.pop_back();
    emit popRequested();
    emit depthChanged();
    if (onClosed)
        onClosed();
}

void Navigator::replaceAll(const QString &screen, const QVariantMap &properties) {
    // Callbacks of the cleared entries are dropped here and never run.
    m_stack.clear();
    m_stack.push_back({screen, {}});
    emit replaceAllRequested(screen, properties);
    emit depthChanged();
}

QStringList Navigator::screens() const {
    QStringList names;
    for (const Entry &entry : m_stack)
        names << entry.screen;
    return names;
}

QUrl Navigator::urlFor(const QString &typeName) {
    // QML files keep their source folders inside the module; index them once by type name.
    static const QHash<QString, QUrl> index = [] {
        QHash<QString, QUrl> found;
        QDirIterator it(QStringLiteral(":/qt/qml/Quorvel"), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            found.insert(QFileInfo(path).completeBaseName(), QUrl(QStringLiteral("qrc") + path));
        }
        return found;
    }();
    return index.value(typeName);
}
