#pragma once

#include "http_server.h"
#include "languages.h"
#include "rate_limiter.h"
#include "scrambler.h"
#include "store.h"

#include <functional>

// The program's endpoint: a scrambled {"app_device_id", "app_type", "version"} in, the
// device's record out (its MAC-style address and key, its playlists in the user's order, the
// interface languages), registering the device on first contact.
class DeviceEndpoint {
public:
    DeviceEndpoint(Store &store, const Languages &languages, const QString &alphabet,
                   int registrationsPerMinute);

    WebReply handle(const WebRequest &request);

    void setClock(std::function<qint64()> nowSeconds) { m_nowSeconds = std::move(nowSeconds); }

private:
    Store &m_store;
    Scrambler m_scrambler;
    // Base64 of the reply's fixed start (the languages), padded to whole Base64 groups so the
    // per-device rest can be encoded on its own and appended.
    QByteArray m_prefixBase64;
    std::function<qint64()> m_nowSeconds;
    RateLimiter m_registrations; // new devices per client address
};
