#pragma once

// A structure-aware mutator for box files: the input is read back into frames (key kind, key,
// value kind, value, the value's declared length), one part is changed, and the file is
// written again with valid lengths and checksums, so the fuzzer spends its time behind the
// checksum (deletion frames, key kinds, replaced keys, compaction) instead of failing it. Now
// and then a frame keeps a wrong checksum, its body is cut short under a valid checksum, the
// file ends in a torn frame, or the bytes are mutated raw, so the repair paths stay covered too.

#include "repositories/storage/box_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t *data, std::size_t size, std::size_t maxSize);

namespace boxfuzz {

struct RawFrame {
    std::uint8_t keyKind = boxfmt::kKeyText;
    std::string key; // kind 1: the text; kind 0: 4 bytes; other kinds: the whole rest of the body
    bool deletion = false;
    std::uint8_t valueKind = boxfmt::kValueText;
    std::string value;
    std::int64_t lengthSkew = 0; // added to the declared length of a text value
    bool badCrc = false;
    std::int64_t bodyCut = -1; // the body cut to this many bytes, its checksum still valid
};

struct RawFile {
    std::vector<RawFrame> frames;
    std::string tail; // bytes that do not make a frame (a torn write, garbage)
};

inline std::uint32_t le32(const char *p) {
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 |
           std::uint32_t(u[3]) << 24;
}

// Reads frames as far as their total lengths allow, whatever their checksums say.
inline RawFile decode(std::string_view data) {
    RawFile file;
    std::size_t offset = 0;
    while (data.size() - offset >= 9) {
        const char *p = data.data() + offset;
        const std::uint32_t length = le32(p);
        if (length < 9 || length > data.size() - offset)
            break;
        RawFrame f;
        const std::size_t bodyEnd = length - 4;
        f.badCrc = boxfmt::crc32(std::string_view(p, bodyEnd)) != le32(p + bodyEnd);
        f.keyKind = std::uint8_t(p[4]);
        std::size_t pos = 5;
        if (f.keyKind == boxfmt::kKeyText && pos < bodyEnd) {
            const std::size_t n = std::min<std::size_t>(std::uint8_t(p[pos]), bodyEnd - pos - 1);
            f.key.assign(p + pos + 1, n);
            pos += 1 + n;
        } else if (f.keyKind == boxfmt::kKeyInt) {
            const std::size_t n = std::min<std::size_t>(4, bodyEnd - pos);
            f.key.assign(p + pos, n);
            pos += n;
        } else {
            f.key.assign(p + pos, bodyEnd - pos);
            pos = bodyEnd;
        }
        f.deletion = pos == bodyEnd;
        if (!f.deletion) {
            f.valueKind = std::uint8_t(p[pos++]);
            if (f.valueKind == boxfmt::kValueText && bodyEnd - pos >= 4) {
                const std::uint32_t declared = le32(p + pos);
                pos += 4;
                f.value.assign(p + pos, bodyEnd - pos);
                f.lengthSkew = std::int64_t(declared) - std::int64_t(f.value.size());
            } else {
                f.value.assign(p + pos, bodyEnd - pos);
            }
        }
        file.frames.push_back(std::move(f));
        offset += length;
    }
    file.tail.assign(data.substr(offset));
    return file;
}

inline void appendLe32(std::string &out, std::uint32_t v) {
    boxfmt::appendLe32(&out, v);
}

inline std::string encodeFrame(const RawFrame &f) {
    std::string body(1, char(f.keyKind));
    if (f.keyKind == boxfmt::kKeyText) {
        const std::size_t n = std::min<std::size_t>(f.key.size(), boxfmt::kMaxKeyBytes);
        body.push_back(char(n));
        body.append(f.key, 0, n);
    } else if (f.keyKind == boxfmt::kKeyInt) {
        std::string key = f.key.substr(0, 4);
        key.resize(4, '\0');
        body += key;
    } else {
        body += f.key; // an unknown kind: its bytes as they are
    }
    const bool knownKind = f.keyKind == boxfmt::kKeyText || f.keyKind == boxfmt::kKeyInt;
    if (knownKind && !f.deletion) {
        body.push_back(char(f.valueKind));
        if (f.valueKind == boxfmt::kValueText)
            appendLe32(body, std::uint32_t(std::int64_t(f.value.size()) + f.lengthSkew));
        body += f.value;
    }
    // A frame whose checksum holds but whose parts do not fit in it.
    if (f.bodyCut >= 0 && std::size_t(f.bodyCut) < body.size())
        body.resize(std::size_t(f.bodyCut));
    std::string frame;
    appendLe32(frame, std::uint32_t(body.size() + 8));
    frame += body;
    appendLe32(frame, boxfmt::crc32(frame) ^ (f.badCrc ? 0x5A5A5A5Au : 0u));
    return frame;
}

inline std::string encode(const RawFile &file) {
    std::string out;
    for (const RawFrame &f : file.frames)
        out += encodeFrame(f);
    out += file.tail;
    return out;
}

// LLVMFuzzerMutate on a string, growing it by at most `grow` bytes.
inline void mutateBytes(std::string &bytes, std::size_t grow) {
    const std::size_t size = bytes.size();
    bytes.resize(size + grow);
    const std::size_t n =
        size == 0 && grow == 0
            ? 0
            : LLVMFuzzerMutate(reinterpret_cast<std::uint8_t *>(bytes.data()), size, size + grow);
    bytes.resize(n);
}

inline std::size_t mutate(std::uint8_t *data, std::size_t size, std::size_t maxSize,
                          unsigned seed) {
    std::minstd_rand rng(seed);
    const auto below = [&rng](std::size_t n) { return n == 0 ? 0 : std::size_t(rng() % n); };

    // One mutation in eight stays raw: bytes changed with no regard to the frames.
    if (below(8) == 0)
        return LLVMFuzzerMutate(data, size, maxSize);

    RawFile file = decode(std::string_view(reinterpret_cast<const char *>(data), size));
    // A file with no frame gets one, so every input leads somewhere behind the checksum.
    if (file.frames.empty()) {
        RawFrame f;
        f.key = "k";
        f.value = file.tail.substr(0, 64);
        file.frames.push_back(f);
        file.tail.clear();
    }
    // Most frames come out sound; only the mutations below break one on purpose.
    for (RawFrame &f : file.frames)
        f.badCrc = f.badCrc && below(4) != 0;

    const std::size_t rounds = 1 + below(3);
    for (std::size_t round = 0; round < rounds; ++round) {
        auto &frames = file.frames;
        RawFrame &f = frames[below(frames.size())];
        switch (below(14)) {
        case 0:
            mutateBytes(f.value, 1 + below(64));
            break;
        case 1:
            mutateBytes(f.key, 1 + below(8));
            break;
        case 2: {
            static constexpr std::uint8_t kinds[] = {boxfmt::kKeyText, boxfmt::kKeyText,
                                                     boxfmt::kKeyInt, 2, 0xFF};
            f.keyKind = below(8) == 0 ? std::uint8_t(rng()) : kinds[below(std::size(kinds))];
            break;
        }
        case 3:
            f.deletion = !f.deletion;
            break;
        case 4:
            f.valueKind = below(3) == 0 ? std::uint8_t(rng()) : boxfmt::kValueText;
            break;
        case 5: {
            static constexpr std::int64_t skews[] = {0, 0, 1, -1, 4, -4, 0x10000, -0x7FFFFFFF};
            f.lengthSkew = skews[below(std::size(skews))];
            break;
        }
        case 6: { // the same key written again: a dead frame
            RawFrame copy = f;
            mutateBytes(copy.value, 8);
            frames.insert(frames.begin() + std::ptrdiff_t(below(frames.size() + 1)), copy);
            break;
        }
        case 7: { // a new key
            RawFrame fresh;
            fresh.key = std::string(1, char('a' + below(26))) + std::to_string(below(1000));
            fresh.value = f.value.substr(0, below(32));
            frames.push_back(fresh);
            break;
        }
        case 8:
            if (frames.size() > 1)
                frames.erase(frames.begin() + std::ptrdiff_t(below(frames.size())));
            break;
        case 9:
            std::swap(f, frames[below(frames.size())]);
            break;
        case 10:
            if (below(2) == 0)
                f.badCrc = !f.badCrc;
            else
                f.bodyCut = std::int64_t(below(f.key.size() + 8));
            break;
        case 11: { // a torn write at the end, or none
            if (file.tail.empty()) {
                const std::string whole = encodeFrame(frames[below(frames.size())]);
                file.tail = whole.substr(0, below(whole.size()));
            } else {
                file.tail.clear();
            }
            break;
        }
        case 12: { // many replacements of a few keys: enough dead frames to compact
            const RawFrame base = f;
            const std::size_t count = 20 + below(60);
            for (std::size_t i = 0; i < count; ++i) {
                RawFrame copy = base;
                copy.deletion = false;
                copy.keyKind = boxfmt::kKeyText;
                copy.key = base.key.substr(0, 8) + char('0' + below(3));
                copy.value = std::to_string(i);
                copy.lengthSkew = 0;
                copy.badCrc = false;
                frames.push_back(copy);
            }
            break;
        }
        default:
            mutateBytes(file.tail, 4);
            break;
        }
    }

    std::string out = encode(file);
    // Too long: keep whole frames from the front.
    while (out.size() > maxSize && !file.frames.empty()) {
        file.frames.pop_back();
        file.tail.clear();
        out = encode(file);
    }
    if (out.size() > maxSize)
        out.resize(maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

} // namespace boxfuzz
