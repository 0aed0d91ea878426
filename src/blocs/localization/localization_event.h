/*
 * The event carrying the language code to switch to, compared by value.
 */
#pragma once

#include <QString>

struct SelectLanguage {
    QString code;
    bool operator==(const SelectLanguage &) const = default;
};
