/*
 * Validates the PIN-change form and stores the new PIN. QML pushes the three field texts through
 * setFields and then calls changeLockCode. That call resets the validity flags, checks the fields
 * in order, and emits validityChanged once so the form can mark the failing fields. A failure
 * shows its message as a toast and keeps the fields. Success saves the digest of the new PIN under
 * "lock-code", empties the fields, closes the dialog and toasts the confirmation.
 */
#include "setting_lock_widget_state.h"

#include "setting_support.h"
#include "shared/utils/pin_code.h"
#include "views/app/dialog_service.h"
#include "views/app/toast_service.h"

void SettingLockWidgetState::setFields(const QString &current, const QString &next,
                                       const QString &confirm) {
    m_current = current;
    m_new = next;
    m_confirm = confirm;
}

QString SettingLockWidgetState::message(Outcome outcome) {
    switch (outcome) {
    case Changed:
        return settingText("parent_account_password_changed",
                           "Your parent account password changed successfully");
    case CurrentRequired:
        return settingText("current_password_is_required", "Please enter your current password");
    case CurrentWrong:
        return settingText("current_password_does_not_match", "Current password does not match");
    case NewRequired:
        return settingText("new_password_is_required", "Please enter a new password");
    case ConfirmDiffers:
        return settingText("password_not_match", "Password does not match");
    case ConfirmRequired:
        return settingText("password_confirm_is_required", "PIN code is required");
    }
    // Reached only for a value outside the enum, which gets an empty message.
    return {};
}

SettingLockWidgetState::Outcome SettingLockWidgetState::changeLockCode() {
    // The flags are reset on every check, so the marks from an earlier failure clear.
    m_currentValid = m_newValid = m_confirmValid = true;
    Outcome outcome = Changed;
    if (m_current.isEmpty()) {
        m_currentValid = false;
        outcome = CurrentRequired;
    } else if (!pincode::matchesPinInForce(m_current)) {
        m_currentValid = false;
        outcome = CurrentWrong;
    } else if (m_new.isEmpty()) {
        m_newValid = false;
        outcome = NewRequired;
    } else if (!m_confirm.isEmpty() && m_confirm != m_new) {
        m_newValid = m_confirmValid = false;
        outcome = ConfirmDiffers;
    } else if (m_confirm.isEmpty()) {
        m_confirmValid = false;
        outcome = ConfirmRequired;
    }
    emit validityChanged();

    if (outcome != Changed) {
        // Low in the window, so the fields stay readable.
        ToastService::instance()->showToast(message(outcome), 30, 1, 400);
        return outcome;
    }
    // Only the digest of the new PIN reaches the settings, never the typed text.
    saveCoreSetting("lock-code", pincode::digest(m_new));
    setFields({}, {}, {}); // nothing of the PIN stays behind
    if (m_dialogId != 0)
        DialogService::instance()->close(m_dialogId);
    ToastService::instance()->showToast(message(Changed), -1, 1, 500);
    return Changed;
}
