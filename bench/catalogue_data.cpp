/*
 * Builds repeatable fake provider data: JSON arrays of categories, live channels, movies and
 * series, and a separate M3U playlist text. A seeded xorshift `Random` makes every choice, and a
 * `Writer` appends the text into one reserved `std::string`. `makeCatalogue` runs all six JSON
 * generators in a fixed order on one shared `Random`, so reordering or changing one generator
 * changes every record after it. Each JSON array is returned with spare capacity for simdjson's
 * padding. `makeM3u` starts from its own seed, so it does not depend on the catalogue.
 */
#include "catalogue_data.h"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace benchdata {

namespace {

// Xorshift generator with the shifts 13, 7 and 17. A zero state would stay zero forever, so the
// seed must be non-zero; both seeds used below are.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    // Picks from 0 to n-1 by modulo, so n must be positive. With n = 62, a value of 125 gives 1.
    int below(int n) { return int(next() % std::uint64_t(n)); }

private:
    std::uint64_t m_state;
};

// Mostly English, some accented and Cyrillic words, as in real international catalogues.
constexpr std::string_view kWords[] = {
    "The",       "Last",   "Night",  "City",   "Dark",    "Star",    "War",   "Love",    "Story",
    "Man",       "Woman",  "House",  "Of",     "Secret",  "Lost",    "World", "Blood",   "King",
    "Queen",     "Empire", "River",  "Road",   "Fire",    "Ice",     "Storm", "Winter",  "Summer",
    "Ghost",     "Shadow", "Hunter", "Island", "Ocean",   "Mission", "Code",  "Black",   "White",
    "Red",       "Blue",   "Golden", "Silent", "Wild",    "Young",   "Old",   "New",     "Return",
    "Rise",      "Fall",   "Legend", "Heart",  "Mind",    "Game",    "Time",  "Planet",  "Dream",
    "Journey",   "Escape", "Amélie", "Café",   "Über",    "Straße",  "Niño",  "Corazón", "Été",
    "Brüder",    "Ночь",   "Брат",   "Город",  "Война",   "Любовь",  "Ζωή",   "Çocuk",   "Señor",
    "Détective", "Agent",  "Doctor", "Family", "Friends", "Police",  "Crime", "Justice"};
constexpr std::string_view kCountries[] = {"UK", "US", "DE", "FR", "ES", "IT", "NL", "TR",
                                           "PL", "AR", "IN", "PT", "RU", "GR", "SE", "CA"};
constexpr std::string_view kGenres[] = {
    "Action",  "Drama", "Comedy", "Thriller", "Horror", "Documentary", "Kids",      "Sci-Fi",
    "Romance", "Crime", "News",   "Sports",   "Music",  "Family",      "Animation", "Western"};
// mp4 appears three times, mkv twice and avi once, so a uniform pick gives them weights of one
// half, one third and one sixth.
constexpr std::string_view kExtensions[] = {"mkv", "mp4", "mp4", "avi", "mkv", "mp4"};
// Holds 62 characters; `token` uses `sizeof - 1` so the terminating nul is never picked.
constexpr char kAlnum[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

class Writer {
public:
    explicit Writer(std::size_t reserve) { m_out.reserve(reserve); }
    Writer &operator<<(std::string_view text) {
        m_out.append(text);
        return *this;
    }
    // 24 bytes are enough, because a 64-bit value needs at most 20 characters including the sign.
    Writer &operator<<(std::int64_t value) {
        char digits[24];
        m_out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        return *this;
    }
    // An `int` would match the `int64_t` and `double` overloads equally well, which makes the call
    // ambiguous. This overload forwards it explicitly.
    Writer &operator<<(int value) { return *this << std::int64_t(value); }
    // Fixed notation with two decimals, so 7.3 / 2 is written as 3.65 and 4.5 as 4.50.
    Writer &operator<<(double value) {
        char digits[32];
        m_out.append(
            digits,
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2).ptr);
        return *this;
    }
    void token(Random &random, int length) {
        for (int i = 0; i < length; ++i)
            m_out += kAlnum[random.below(sizeof kAlnum - 1)];
    }
    // The word count is uniform between `minWords` and `maxWords` inclusive, so (2, 2) always
    // gives two words.
    void title(Random &random, int minWords, int maxWords) {
        const int words = minWords + random.below(maxWords - minWords + 1);
        for (int i = 0; i < words; ++i) {
            if (i)
                m_out += ' ';
            m_out.append(kWords[random.below(std::size(kWords))]);
        }
    }
    std::string &text() { return m_out; }

private:
    std::string m_out;
};

// Copies the text into a `QByteArray` and gives it simdjson padding capacity.
QByteArray finish(std::string &text) {
    return padded(QByteArray(text.data(), qsizetype(text.size())));
}

// Category ids run from 1 to `count` and are written as strings. The channel, movie and series
// generators draw their `category_id` from the same ranges (300, 400 and 200), so every reference
// names an existing category.
QByteArray categories(Random &random, int count, std::string_view kind) {
    Writer w(std::size_t(count) * 80);
    w << "[";
    for (int i = 0; i < count; ++i) {
        w << (i ? "," : "") << R"({"category_id":")" << (i + 1) << R"(","category_name":")"
          << kCountries[random.below(std::size(kCountries))] << " | "
          << kGenres[random.below(std::size(kGenres))] << " " << kind << R"(","parent_id":0})";
    }
    w << "]";
    return finish(w.text());
}

QByteArray channels(Random &random) {
    // 380 bytes per record is only the reserve estimate. Longer records still work; the string
    // just grows.
    Writer w(std::size_t(kChannels) * 380);
    w << "[";
    for (int i = 0; i < kChannels; ++i) {
        const std::string_view country = kCountries[random.below(std::size(kCountries))];
        // About one channel in four has an archive, and only those get `tv_archive_duration` 7.
        const int archive = random.below(4) == 0 ? 1 : 0;
        w << (i ? "," : "") << R"({"num":)" << (i + 1) << R"(,"name":")" << country << ": ";
        w.title(random, 1, 3);
        // One name in three gets " HD". The `\\/` in the source writes `\/`, the escaped slash
        // form, into the JSON.
        w << (random.below(3) == 0 ? " HD" : "") << R"(","stream_type":"live","stream_id":)"
          << (100000 + i) << R"(,"stream_icon":"http:\/\/logo.provider-cdn.net\/picons\/)"
          << country << "\\/";
        w.token(random, 12);
        w << R"(.png","epg_channel_id":")";
        w.token(random, 8);
        w << "." << country << R"(","added":")" << (1500000000 + random.below(100000000))
          << R"(","is_adult":"0","category_id":")" << (1 + random.below(300))
          << R"(","category_ids":[)" << (1 + random.below(300)) << R"(],"custom_sid":"",)"
          << R"("tv_archive":)" << archive << R"(,"direct_source":"","tv_archive_duration":)"
          << (archive ? 7 : 0) << "}";
    }
    w << "]";
    return finish(w.text());
}

QByteArray movies(Random &random) {
    Writer w(std::size_t(kMovies) * 360);
    w << "[";
    for (int i = 0; i < kMovies; ++i) {
        const int year = 1950 + random.below(75);
        // Ratings go from 0.0 to 9.9 in steps of 0.1. They are written as a quoted string, while
        // `rating_5based` is a bare number.
        const double rating = random.below(100) / 10.0;
        w << (i ? "," : "") << R"({"num":)" << (i + 1) << R"(,"name":")";
        w.title(random, 1, 4);
        // The raw string uses the delimiter `j` because its text contains `)"`, which would end an
        // ordinary raw string. Years run from 1950 to 2024.
        w << " (" << year << R"j()","stream_type":"movie","stream_id":)j" << (200000 + i)
          << R"(,"stream_icon":"https:\/\/image.tmdb.org\/t\/p\/w600_and_h900_bestv2\/)";
        w.token(random, 27);
        w << R"(.jpg","rating":")" << rating << R"(","rating_5based":)" << rating / 2
          << R"(,"tmdb":")" << (1000 + random.below(900000)) << R"(","trailer":"",)"
          << R"("added":")" << (1500000000 + random.below(100000000))
          << R"(","is_adult":0,"category_id":")" << (1 + random.below(400))
          << R"(","category_ids":[)" << (1 + random.below(400)) << R"(],"container_extension":")"
          << kExtensions[random.below(std::size(kExtensions))]
          << R"(","custom_sid":null,"direct_source":""})";
    }
    w << "]";
    return finish(w.text());
}

QByteArray series(Random &random) {
    Writer w(std::size_t(kSeries) * 900);
    w << "[";
    for (int i = 0; i < kSeries; ++i) {
        // Series years run from 1970 to 2024. The same year fills `release_date` and `releaseDate`
        // below.
        const int year = 1970 + random.below(55);
        const double rating = random.below(100) / 10.0;
        w << (i ? "," : "") << R"({"num":)" << (i + 1) << R"(,"name":")";
        w.title(random, 1, 4);
        w << " (" << year << R"j()","stream_type":"series","series_id":)j" << (300000 + i)
          << R"(,"cover":"https:\/\/image.tmdb.org\/t\/p\/w600_and_h900_bestv2\/)";
        w.token(random, 27);
        w << R"(.jpg","plot":")";
        // The plot is 25 to 40 words, which makes series records several times longer than movie
        // records.
        w.title(random, 25, 40);
        w << R"(.","cast":")";
        w.title(random, 4, 8);
        w << R"(","director":")";
        w.title(random, 2, 2);
        w << R"(","genre":")" << kGenres[random.below(std::size(kGenres))] << " \\/ "
          << kGenres[random.below(std::size(kGenres))] << R"(","release_date":")" << year
          << R"(-01-01","releaseDate":")" << year << R"(-01-01","last_modified":")"
          << (1500000000 + random.below(100000000)) << R"(","rating":")" << rating
          << R"(","rating_5based":)" << rating / 2
          << R"(,"backdrop_path":["https:\/\/image.tmdb.org\/t\/p\/w1280\/)";
        w.token(random, 27);
        w << R"(.jpg"],"youtube_trailer":")";
        w.token(random, 11);
        w << R"(","tmdb":")" << (1000 + random.below(200000)) << R"(","episode_run_time":")"
          << (20 + random.below(40)) << R"(","category_id":")" << (1 + random.below(200))
          << R"(","category_ids":[)" << (1 + random.below(200)) << "]}";
    }
    w << "]";
    return finish(w.text());
}

} // namespace

// Adds up the sizes of the parts that `all()` returns.
qsizetype Catalogue::bytes() const {
    qsizetype total = 0;
    for (const QByteArray *part : all())
        total += part->size();
    return total;
}

// Only the capacity grows; `size()` stays the same. simdjson can then read its padding past the
// end without the buffer being reallocated.
QByteArray padded(QByteArray bytes) {
    bytes.reserve(bytes.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    return bytes;
}

Catalogue makeCatalogue() {
    // A fixed seed makes the catalogue byte-for-byte the same on every run, as long as the order
    // of the calls below stays the same.
    Random random(20240501);
    Catalogue c;
    c.movieCategories = categories(random, 400, "Movies");
    c.seriesCategories = categories(random, 200, "Series");
    c.channelCategories = categories(random, 300, "TV");
    c.movies = movies(random);
    c.series = series(random);
    c.channels = channels(random);
    return c;
}

QByteArray makeM3u(int entries) {
    Random random(7);
    Writer w(std::size_t(entries) * 240);
    w << "#EXTM3U x-tvg-url=\"http://epg.provider-cdn.net/guide.xml.gz\"\n";
    // `i` is advanced inside the branches, because one draw can write several episodes.
    for (int i = 0; i < entries;) {
        const std::string_view country = kCountries[random.below(std::size(kCountries))];
        const std::string_view genre = kGenres[random.below(std::size(kGenres))];
        // Draws 0 to 99: 0 and 1 give a series (2 %), 2 to 66 give a live channel, and 67 and
        // above give a VOD movie (33 %).
        const int kind = random.below(100);
        if (kind < 67) {
            // Series come episode after episode.
            const bool isSeries = kind < 2;
            // A series gets 1 to 24 episodes, but the loop below stops at `entries`, so the total
            // never goes past the requested count.
            const int episodes = isSeries ? 1 + random.below(24) : 1;
            std::string name;
            {
                Writer n(64);
                n.title(random, 1, 3);
                name = n.text();
            }
            // A fifth of the live channels in the layout of public lists: no tvg-name, a number,
            // catch-up, and the stream's HTTP options on lines of their own.
            if (!isSeries && random.below(5) == 0) {
                w << "#EXTINF:-1 tvg-id=\"";
                w.token(random, 8);
                // Channel numbers cycle from 1 to 999.
                w << "." << country << "@SD\" tvg-chno=\"" << (1 + i % 999)
                  << "\" catchup=\"shift\" catchup-days=\"3\"," << country << ": " << name
                  << " (720p)\r\n#EXTVLCOPT:http-user-agent=Mozilla/5.0 (X11, Linux x86_64)\r\n"
                     "#EXTVLCOPT:http-referrer=https://www.provider.example/\r\n"
                     "https://edge"
                  << (i % 7) << ".provider.example/live/" << (100000 + i) << "/index.m3u8\r\n";
                ++i;
                continue;
            }
            for (int e = 0; e < episodes && i < entries; ++e, ++i) {
                w << "#EXTINF:-1 tvg-id=\"";
                w.token(random, 8);
                w << "." << country << "\" tvg-name=\"" << country << ": " << name;
                if (isSeries)
                    w << " S0" << (1 + e / 10) << " E" << (10 + e % 10);
                w << "\" tvg-logo=\"http://logo.provider-cdn.net/picons/" << country << "/";
                w.token(random, 14);
                w << ".png\" group-title=\"" << country << " | " << genre << "\"," << country
                  << ": " << name << "\nhttp://line.provider.example:8080/"
                  << (isSeries ? "series/" : "") << "user4821/pass9173/" << (100000 + i)
                  << (isSeries ? ".mkv" : "") << "\n";
            }
        } else {
            // Movie entries have an empty `tvg-id` and a fixed display name, "Movie".
            w << "#EXTINF:-1 tvg-id=\"\" tvg-name=\"";
            w.title(random, 1, 4);
            w << "\" tvg-logo=\"https://image.tmdb.org/t/p/w600_and_h900_bestv2/";
            w.token(random, 27);
            w << ".jpg\" group-title=\"VOD | " << genre << "\",Movie\n"
              << "http://line.provider.example:8080/movie/user4821/pass9173/" << (100000 + i) << "."
              << kExtensions[random.below(std::size(kExtensions))] << "\n";
            ++i;
        }
    }
    // Unlike the JSON arrays, the playlist is returned without simdjson padding.
    return QByteArray(w.text().data(), qsizetype(w.text().size()));
}

} // namespace benchdata
