#pragma once

#include <QString>

#include <optional>

namespace simdjson::dom {
class element;
}

// One playlist of the device, as the playlist service lists it.
struct PlayListModel {
    QString id;
    QString url;
    QString title;
    bool isProtected = false;

    // From one item of the service's `urls`: `id` written as text, `url` must be text,
    // `name` ("Unknown" when missing or empty), `is_protected` ("1" written as text means
    // protected). Nothing when the item is not an object or its `url` is not text.
    static std::optional<PlayListModel> fromJson(const simdjson::dom::element &item);

    bool operator==(const PlayListModel &) const = default;
};
