/*
 * Opens dialogs by emitting requests for the QML layer and keeps, per dialog id, the actions to
 * run on yes and no. Each show call takes a fresh id and records it. The answer, dismiss, close
 * and submitPin calls act only on an id still recorded and remove it first, so a second answer to
 * the same dialog does nothing. pinGiven turns true on the first accepted PIN and stays so until
 * forgetPin().
 */
#include "dialog_service.h"

#include "shared/utils/pin_code.h"

#include <QJSEngine>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDialog, "quorvel.dialog")

DialogService *DialogService::instance() {
    static DialogService *service = new DialogService(nullptr);
    return service;
}

DialogService *DialogService::create(QQmlEngine *, QJSEngine *) {
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

int DialogService::showAlertDialog(const QString &content, const QVariantMap &contentProperties,
                                   qreal height, const QString &title, qreal width,
                                   const QVariantMap &options) {
    const int id = nextId();
    // A plain alert records no actions. showLockAlert() adds its yes action afterwards.
    m_open.emplace(id, Open{});
    qCInfo(lcDialog) << "dialog:" << title;
    QVariantMap props = contentProperties;
    props.insert(QStringLiteral("dialogId"), id);
    emit alertRequested(id, content, props, width, height, title, options);
    return id;
}

int DialogService::showYesNoAlertDialog(qreal height, Action yes, const QString &text,
                                        const QString &title, Action no) {
    const int id = nextId();
    m_open.emplace(id, Open{std::move(yes), std::move(no)});
    qCInfo(lcDialog) << "dialog:" << title;
    emit yesNoRequested(id, title, text, height);
    return id;
}

int DialogService::showLockAlert(const QString &title, Action onSuccess) {
    QString heading = title;
    heading.remove(u':');
    const int id =
        showAlertDialog(QStringLiteral("PinCodeWidget"), {}, 300, heading.toUpper(), 400);
    // onSuccess runs through answerYes() once submitPin() accepts an entry for this id.
    m_open[id].yes = std::move(onSuccess);
    return id;
}

DialogService::Open DialogService::take(int id) {
    auto it = m_open.find(id);
    if (it == m_open.end())
        return {};
    Open open = std::move(it->second);
    m_open.erase(it);
    return open;
}

void DialogService::answerYes(int id) {
    if (!m_open.contains(id))
        return;
    // take() removes the entry before the action runs. An action that answers this id again, or
    // opens another dialog, cannot reach it any more.
    Open open = take(id);
    emit closeRequested(id);
    if (open.yes)
        open.yes();
}

void DialogService::answerNo(int id) {
    if (!m_open.contains(id))
        return;
    Open open = take(id);
    if (open.no)
        open.no();
    emit closeRequested(id);
}

void DialogService::dismissed(int id) {
    if (!m_open.contains(id))
        return;
    take(id);
    emit dialogDismissed(id);
}

bool DialogService::submitPin(int id, const QString &entry) {
    if (!m_open.contains(id))
        return false;
    // Only the outcome is logged, never the entry.
    const bool matched = pincode::matchesPinInForce(entry);
    qCInfo(lcDialog) << "pin:" << (matched ? "accepted" : "refused");
    // A refused PIN leaves the dialog open and recorded, so another entry can be submitted for the
    // same id.
    if (!matched)
        return false;
    if (!m_pinGiven) {
        m_pinGiven = true;
        emit pinGivenChanged();
    }
    answerYes(id);
    return true;
}

void DialogService::forgetPin() {
    if (!m_pinGiven)
        return;
    m_pinGiven = false;
    emit pinGivenChanged();
}

void DialogService::close(int id) {
    if (!m_open.contains(id))
        return;
    take(id);
    emit closeRequested(id);
}
