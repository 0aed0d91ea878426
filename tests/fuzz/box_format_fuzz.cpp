// libFuzzer target for the box frame reader. Built twice: with the frame-aware mutator of
// box_frames.h, and (BOX_FUZZ_RAW) with libFuzzer's plain byte mutations for the checksum path.
#include "box_frames.h"
#include "fuzz_support.h"
#include "repositories/storage/box_format.h"

#include <zlib.h>

#include <map>
#include <optional>
#include <string>

using fuzz::check;

namespace {

// The frame at `offset` judged from the layout alone, written apart from the reader so the two
// can be compared.
struct Judged {
    bool accepted = false;
    bool unsupportedKey = false;
    std::uint32_t length = 0;
    std::uint8_t keyKind = 0;
    std::string_view key;
    std::uint32_t intKey = 0;
    bool deletion = false;
    std::uint8_t valueKind = 0;
    std::string_view value;
};

Judged judge(std::string_view data, std::size_t offset) {
    Judged j;
    const std::size_t left = data.size() - offset;
    if (left < 4)
        return j;
    const char *p = data.data() + offset;
    const std::uint32_t length = boxfuzz::le32(p);
    if (length < 8 || length > left)
        return j;
    const auto *bytes = reinterpret_cast<const Bytef *>(p);
    if (std::uint32_t(::crc32(0L, bytes, length - 4)) != boxfuzz::le32(p + length - 4))
        return j;
    const std::string_view body(p + 4, length - 8); // kind .. end of value
    if (body.empty())
        return j;
    j.length = length;
    j.keyKind = std::uint8_t(body[0]);
    std::string_view rest = body.substr(1);
    if (j.keyKind == boxfmt::kKeyText) {
        if (rest.empty() || std::uint8_t(rest[0]) > rest.size() - 1)
            return j;
        j.key = rest.substr(1, std::uint8_t(rest[0]));
        rest.remove_prefix(1 + j.key.size());
    } else if (j.keyKind == boxfmt::kKeyInt) {
        if (rest.size() < 4)
            return j;
        j.intKey = boxfuzz::le32(rest.data());
        rest.remove_prefix(4);
    } else {
        j.unsupportedKey = true;
        return j;
    }
    if (rest.empty()) {
        j.deletion = true;
        j.accepted = true;
        return j;
    }
    j.valueKind = std::uint8_t(rest[0]);
    rest.remove_prefix(1);
    if (j.valueKind == boxfmt::kValueText) {
        if (rest.size() < 4 || boxfuzz::le32(rest.data()) != rest.size() - 4)
            return j;
        rest.remove_prefix(4);
    }
    j.value = rest;
    j.accepted = true;
    return j;
}

} // namespace

#ifndef BOX_FUZZ_RAW
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t *data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    return boxfuzz::mutate(data, size, maxSize, seed);
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input = fuzz::view(data, size);

    // The reader accepts exactly the frames that the layout allows, reads the same parts, and
    // stops at the first one it refuses, saying why.
    std::uint64_t expected = 0;
    std::map<std::string, std::optional<std::string_view>> live; // by key id; nullopt: deleted
    const auto result = boxfmt::parseFrames(input, [&](const boxfmt::Frame &f) {
        check(f.offset == expected, "frames follow each other");
        const Judged j = judge(input, f.offset);
        check(j.accepted, "an accepted frame is a sound frame");
        check(f.length == j.length && f.keyKind == j.keyKind && f.deletion == j.deletion,
              "the frame's length, key kind and deletion as laid out");
        if (f.keyKind == boxfmt::kKeyText)
            check(f.key == j.key && f.key.data() == j.key.data(), "the key as laid out");
        else
            check(f.intKey == j.intKey, "the number key as laid out");
        if (!f.deletion)
            check(f.valueKind == j.valueKind && f.value == j.value &&
                      f.value.data() == j.value.data(),
                  "the value as laid out");

        // A text frame is written back byte for byte by the encoder.
        if (f.keyKind == boxfmt::kKeyText && !f.deletion && f.valueKind == boxfmt::kValueText) {
            std::string again;
            check(boxfmt::encodeTextFrame(f.key, f.value, &again), "a read frame can be written");
            check(again == input.substr(f.offset, f.length), "a text frame round-trips");
        }
        live[f.keyId()] = f.deletion ? std::nullopt : std::optional<std::string_view>(f.value);
        expected += f.length;
    });
    check(result.validEnd == expected && result.validEnd <= size, "the valid end is a frame end");
    switch (result.status) {
    case boxfmt::ParseStatus::Complete:
        check(result.validEnd == size, "a complete parse reads every byte");
        break;
    case boxfmt::ParseStatus::CutAtBadFrame: {
        check(result.validEnd < size, "a cut leaves bytes behind");
        const Judged j = judge(input, result.validEnd);
        check(!j.accepted && !j.unsupportedKey, "a cut is made at an unsound frame");
        break;
    }
    case boxfmt::ParseStatus::UnsupportedKeyType: {
        const Judged j = judge(input, result.validEnd);
        check(j.unsupportedKey, "an unknown key kind is reported at a frame that has one");
        break;
    }
    }
    // Key ids of the two kinds never collide.
    for (const auto &[id, value] : live)
        check(!id.empty() && (id[0] == char(boxfmt::kKeyText) ||
                              (id[0] == char(boxfmt::kKeyInt) && id.size() == 5)),
              "a key id names its kind");

    // The input split into a key and a value encodes to a frame that reads back.
    const std::size_t split = size ? data[0] % 256 : 0;
    const std::string_view key = input.substr(0, std::min(split, size));
    const std::string_view value = input.substr(key.size());
    std::string frame;
    if (boxfmt::encodeTextFrame(key, value, &frame)) {
        boxfmt::Frame f;
        bool unsupported = false;
        check(boxfmt::readFrame(frame, 0, &f, &unsupported) && f.key == key && f.value == value &&
                  !f.deletion && f.length == frame.size() &&
                  frame.size() == boxfmt::kTextFrameOverhead + key.size() + value.size(),
              "an encoded frame reads back");
    }
    return 0;
}
