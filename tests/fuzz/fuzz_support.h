#pragma once

// Shared by the fuzz targets: a failed promise prints what broke and aborts, so libFuzzer keeps
// the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace fuzz {

inline void check(bool condition, const char *promise) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", promise);
        std::abort();
    }
}

// Readers of local times: one zone for every run, so a run repeats.
inline void useOneTimeZone() {
    setenv("TZ", "UTC", 1);
    tzset();
}

inline std::string_view view(const std::uint8_t *data, std::size_t size) {
    return {reinterpret_cast<const char *>(data), size};
}

} // namespace fuzz
