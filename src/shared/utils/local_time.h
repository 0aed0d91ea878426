#pragma once

#include <QString>

#include <optional>
#include <string_view>

// Unix seconds of a "yyyy-MM-dd HH:mm:ss" text read as this device's local time; nothing when
// the text is not such a date and time. A time that the local clock skips (the hour lost when
// summer time starts) still counts: 02:30 in a jump from 02:00 to 03:00 reads as 03:30.
std::optional<qint64> localDateTimeToSecs(std::string_view text);
std::optional<qint64> localDateTimeToSecs(const QString &text);
