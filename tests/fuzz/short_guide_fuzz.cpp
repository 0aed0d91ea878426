// libFuzzer target for a channel's guide (get_simple_data_table), read as the channels screen
// reads it and as the catch-up screen does (archived entries only).
#include "catalogue_checks.h"

using fuzz::check;

// Runs once before any input, so every input is read after fuzz::useOneTimeZone has set the
// process up the same way.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::useOneTimeZone();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = fuzz::view(data, size);
    // The offset follows the input's length: 9 bytes give 9 % 3 = 0 and offset 0, and 10 bytes
    // give 19800. The current time stays fixed, so a failing input always repeats.
    static constexpr std::int64_t offsets[] = {0, 19800, -36000};
    const std::int64_t offset = offsets[size % 3];
    const std::int64_t now = 1705320000;
    simdjson::dom::parser parser;
    // Both readings take the same text and share one parser. The last argument false gives the
    // full reading, and true gives the catch-up reading.
    const auto all =
        catalogue::readPrograms(parser, catalogue::JsonText::of(text), offset, now, false);
    const auto replayable =
        catalogue::readPrograms(parser, catalogue::JsonText::of(text), offset, now, true);

    simdjson::dom::parser oracle;
    simdjson::dom::object root;
    simdjson::dom::array listings;
    // A separate parser decides the expected outcome: there are listings exactly when the root is
    // an object whose "epg_listings" is an array.
    const bool hasListings =
        oracle.parse(text.data(), text.size()).get(root) == simdjson::SUCCESS &&
        root.at_key("epg_listings").get(listings) == simdjson::SUCCESS;
    check(all.hasListings == hasListings && replayable.hasListings == hasListings,
          "listings are read exactly when the reply is an object with a list of them");
    if (!hasListings) {
        check(all.programs.empty() && !all.currentProgram, "no listings, no guide");
        return 0;
    }
    // An entry is either a programme or one step of `skipped`, so the two together account for
    // every element of the array.
    check(all.programs.size() + all.skipped == listings.size(),
          "every entry is kept or counted as skipped");
    check(replayable.skipped == all.skipped, "the same entries are skipped in both readings");

    // The catch-up reading is the full one without the entries that cannot be replayed.
    std::size_t r = 0;
    // This is the first programme of the full reading that is on air at `now`. It is compared by
    // pointer with the current programme below.
    const ProgramModel *firstOnAir = nullptr;
    for (const ProgramPtr &p : all.programs) {
        check(!p->title().empty(), "every programme has a title");
        check(p->startSeconds() && p->stopSeconds(), "start and stop are whole seconds");
        if (!firstOnAir && p->isOnAirAt(now))
            firstOnAir = p.get();
        if (!p->hasArchive)
            continue;
        // `r` walks the catch-up reading in step with the archived entries of the full one,
        // matched by id and start. For example, full [A archived, B not, C archived] must give
        // catch-up [A, C].
        check(r < replayable.programs.size() && replayable.programs[r]->id() == p->id() &&
                  replayable.programs[r]->startTimestamp() == p->startTimestamp(),
              "the catch-up reading keeps the replayable entries in order");
        ++r;
    }
    check(r == replayable.programs.size(), "the catch-up reading keeps nothing else");

    // The programme on air is the first entry on air, whichever reading keeps it.
    check((firstOnAir == nullptr) == !all.currentProgram, "a programme on air is found");
    // The full reading's current programme must be the same object as firstOnAir. The catch-up
    // reading holds other objects, so it is matched by id and start.
    if (all.currentProgram) {
        check(all.currentProgram.get() == firstOnAir, "the first programme on air is current");
        check(replayable.currentProgram &&
                  replayable.currentProgram->id() == all.currentProgram->id() &&
                  replayable.currentProgram->startTimestamp() ==
                      all.currentProgram->startTimestamp(),
              "both readings find the same programme on air");
    }
    return 0;
}
