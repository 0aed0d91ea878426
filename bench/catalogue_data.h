#pragma once

#include <QByteArray>

#include <array>

// Generated provider data at the sizes real catalogues reach, with the fields real providers
// send. Deterministic: the same bytes on every run.
namespace benchdata {

// The six player-API replies of one provider, each with spare capacity for simdjson's padding
// (as the repository keeps them).
struct Catalogue {
    QByteArray movieCategories, seriesCategories, channelCategories;
    QByteArray movies, series, channels;

    std::array<const QByteArray *, 6> all() const {
        return {&movieCategories, &seriesCategories, &channelCategories,
                &movies,          &series,           &channels};
    }
    qsizetype bytes() const;
};

constexpr int kChannels = 30'000;
constexpr int kMovies = 100'000;
constexpr int kSeries = 20'000;

Catalogue makeCatalogue();
// An M3U playlist of `entries` entries: live channels, movies and series episodes.
QByteArray makeM3u(int entries);
// `bytes` with SIMDJSON_PADDING spare bytes after it.
QByteArray padded(QByteArray bytes);

} // namespace benchdata
