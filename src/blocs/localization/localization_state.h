/*
 * Language state as a value: copyWith returns a changed copy. It always sets the status and
 * replaces selectedCode only when a new one is given. Equality compares both fields.
 */
#pragma once

#include <QString>

#include <optional>

enum class LocalizationProcessStatus { INIT, SELECT, SELECTED };

// The interface language in use.
struct LocalizationState {
    LocalizationProcessStatus status = LocalizationProcessStatus::INIT;
    QString selectedCode;

    LocalizationState copyWith(LocalizationProcessStatus newStatus,
                               std::optional<QString> newSelectedCode = std::nullopt) const {
        LocalizationState next = *this;
        next.status = newStatus;
        if (newSelectedCode)
            next.selectedCode = std::move(*newSelectedCode);
        return next;
    }

    bool operator==(const LocalizationState &) const = default;
};
