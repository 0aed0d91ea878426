// libFuzzer target for the provider's login reply (player_api.php without an action).
#include "fuzz_support.h"
#include "repositories/playlist/playlist_replies.h"

#include <simdjson.h>

using fuzz::check;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::useOneTimeZone();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<playlist_replies::Login> login = playlist_replies::parseLogin(body);
    if (!login)
        return 0;

    // A login succeeds only on an object with both parts, and takes the expiry as sent.
    simdjson::dom::parser oracle;
    simdjson::dom::object root, user, server;
    check(oracle.parse(body.constData(), size).get(root) == simdjson::SUCCESS &&
              root["user_info"].get(user) == simdjson::SUCCESS &&
              root["server_info"].get(server) == simdjson::SUCCESS,
          "a login needs user_info and server_info objects");
    simdjson::dom::element expiry;
    const bool hasExpiry = user["exp_date"].get(expiry) == simdjson::SUCCESS && !expiry.is_null();
    check(login->expiry.has_value() == hasExpiry, "an expiry exactly when one is sent");
    std::string_view text;
    if (hasExpiry && expiry.get_string().get(text) == simdjson::SUCCESS)
        check(login->expiry->toUtf8() == QByteArray(text.data(), qsizetype(text.size())),
              "the expiry as sent");
    // The same reply read again gives the same account.
    const auto again = playlist_replies::parseLogin(body);
    check(again && again->serverTimeOffset == login->serverTimeOffset,
          "a reply reads the same every time");
    return 0;
}
