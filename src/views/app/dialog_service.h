#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>

class QJSEngine;
class QQmlEngine;

// Modal dialogs. C++ keeps the actions; the QML root draws what the signals ask for and
// reports the user's answer back by dialog id.
class DialogService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Action = std::function<void()>;

    // Not default-constructible, so QML takes the one instance from create().
    explicit DialogService(QObject *parent) : QObject(parent) {}
    static DialogService *instance();
    static DialogService *create(QQmlEngine *, QJSEngine *);

    // A dialog of the given size showing `content` (a QML type of the Quorvel module) under a
    // title bar 55 high. Options: "padding" (left, top, right, bottom), "titleLine" (bool),
    // "titleAlignment" ("start" or "center"), "titleSize".
    int showAlertDialog(const QString &content, const QVariantMap &contentProperties, qreal height,
                        const QString &title, qreal width, const QVariantMap &options = {});
    // 600 wide: title, text, "YES" and "NO". YES closes, then runs `yes`; NO runs `no`, then
    // closes. Dismissing it otherwise runs neither.
    int showYesNoAlertDialog(qreal height, Action yes, const QString &text, const QString &title,
                             Action no = {});
    // The parental-control dialog: the PIN question; `onSuccess` runs once the PIN matches.
    int showLockAlert(const QString &title, Action onSuccess);

    Q_INVOKABLE void answerYes(int id);
    Q_INVOKABLE void answerNo(int id);
    Q_INVOKABLE void dismissed(int id);
    // The PIN question's check: true closes the dialog and runs its action.
    Q_INVOKABLE bool submitPin(int id, const QString &entry);
    Q_INVOKABLE void close(int id);

    bool isOpen(int id) const { return m_open.contains(id); }
    int openCount() const { return int(m_open.size()); }
    // Whether the PIN was given once since the program started: lists that hide adult
    // channels' programmes show them from then on.
    bool pinGiven() const { return m_pinGiven; }
    void forgetPin();

signals:
    void alertRequested(int id, const QString &content, const QVariantMap &contentProperties,
                        qreal width, qreal height, const QString &title,
                        const QVariantMap &options);
    void yesNoRequested(int id, const QString &title, const QString &text, qreal height);
    void closeRequested(int id);
    // The dialog was closed without an answer (a click outside it, Escape).
    void dialogDismissed(int id);
    void pinGivenChanged();

private:
    bool m_pinGiven = false;
    struct Open {
        Action yes;
        Action no;
    };
    int nextId() { return ++m_lastId; }
    Open take(int id);

    std::map<int, Open> m_open;
    int m_lastId = 0;
};
