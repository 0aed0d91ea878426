/*
 * Encodes, decodes and checks the frames of a box file, and decides when a box is due for
 * compaction. readFrame checks one frame at a time: its length, then its CRC, then its key and
 * value layout. The parseFrames template in the header loops over it. The encoders build the same
 * layout for text keys and text values, ending with a CRC over every byte that comes before it.
 */
#include "box_format.h"

#include <zlib.h>

#include <algorithm>

namespace boxfmt {

namespace {

std::uint32_t le32(const char *p) {
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 |
           std::uint32_t(u[3]) << 24;
}

} // namespace

// The kind byte keeps an integer key and a text key that have the same bytes as different
// identities. For example, integer key 7 gives the five bytes 00 07 00 00 00.
std::string Frame::keyId() const {
    std::string id(1, char(keyKind));
    if (keyKind == kKeyInt)
        appendLe32(&id, intKey);
    else
        id.append(key);
    return id;
}

std::uint32_t crc32(std::string_view bytes, std::uint32_t previous) {
    // zlib takes a uInt length: feed large inputs in pieces.
    uLong crc = previous;
    const auto *p = reinterpret_cast<const Bytef *>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        // Feeding at most 2^30 bytes per call keeps each length within zlib's uInt. Passing the
        // running crc back in each time gives the same result as one pass over all the bytes.
        const uInt chunk = uInt(std::min<std::size_t>(left, 1u << 30));
        crc = ::crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return std::uint32_t(crc);
}

void appendLe32(std::string *out, std::uint32_t v) {
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char((v >> 24) & 0xFF)};
    out->append(bytes, 4);
}

bool readFrame(std::string_view data, std::uint64_t offset, Frame *frame, bool *unsupportedKey) {
    *unsupportedKey = false;
    // The order of the two tests matters. Checking the offset first keeps the subtraction from
    // wrapping when the offset is past the end.
    if (offset > data.size() || data.size() - offset < 4)
        return false;
    const char *p = data.data() + offset;
    const std::uint32_t length = le32(p);
    // A length below 8 could not hold the length word and the CRC. A length past the data means
    // the frame was cut short, which happens at the tail of an interrupted write.
    if (length < 8 || length > data.size() - offset)
        return false;
    const std::uint32_t stored = le32(p + length - 4);
    if (crc32(std::string_view(p, length - 4)) != stored)
        return false;

    frame->offset = offset;
    frame->length = length;
    const std::uint32_t bodyEnd = length - 4; // the value (or nothing) ends here
    // There must be room for the length word plus the key-kind byte. A frame of 8 bytes passes the
    // CRC check but fails here.
    if (bodyEnd < 5)
        return false;
    frame->keyKind = std::uint8_t(p[4]);
    std::uint32_t pos = 5;
    if (frame->keyKind == kKeyInt) {
        if (bodyEnd < pos + 4)
            return false;
        frame->intKey = le32(p + pos);
        pos += 4;
    } else if (frame->keyKind == kKeyText) {
        if (bodyEnd < pos + 1)
            return false;
        const std::uint32_t n = std::uint8_t(p[pos]);
        ++pos;
        // A text key is at most 255 bytes because its length is a single byte. The key view points
        // into `data`, so the frame is only valid while `data` lives.
        if (bodyEnd < pos + n)
            return false;
        frame->key = std::string_view(p + pos, n);
        pos += n;
    } else {
        *unsupportedKey = true;
        return false;
    }

    // When the key ends exactly where the CRC begins, the frame carries no value kind and deletes
    // the key.
    if (pos == bodyEnd) {
        frame->deletion = true;
        return true;
    }
    frame->deletion = false;
    frame->valueKind = std::uint8_t(p[pos]);
    ++pos;
    if (frame->valueKind == kValueText) {
        if (bodyEnd < pos + 4)
            return false;
        const std::uint32_t m = le32(p + pos);
        pos += 4;
        // The stated text length must match the remaining body exactly. Any bytes left over, or a
        // shortfall, reject the frame.
        if (bodyEnd - pos != m)
            return false;
    }
    // Other value kinds are kept as opaque bytes; the reader sees them as not text.
    frame->value = std::string_view(p + pos, bodyEnd - pos);
    return true;
}

std::string encodeTextHeader(std::string_view key, std::uint64_t valueSize) {
    std::string out;
    out.reserve(11 + key.size());
    // Example: key "ab" and a 3-byte value give L = 15 + 2 + 3 = 20. That is 4 length + 1 kind + 1
    // n + 2 key + 1 value kind + 4 m + 3 value + 4 CRC.
    appendLe32(&out, std::uint32_t(kTextFrameOverhead + key.size() + valueSize));
    out.push_back(char(kKeyText));
    out.push_back(char(key.size()));
    out.append(key);
    out.push_back(char(kValueText));
    appendLe32(&out, std::uint32_t(valueSize));
    return out;
}

bool encodeTextFrame(std::string_view key, std::string_view value, std::string *out) {
    // Both limits keep the narrowing casts in encodeTextHeader exact: the key length must fit the
    // one-byte n, and L must fit in 32 bits.
    if (key.size() > kMaxKeyBytes ||
        kTextFrameOverhead + key.size() + value.size() > kMaxFrameLength)
        return false;
    *out = encodeTextHeader(key, value.size());
    out->append(value);
    appendLe32(out, crc32(*out));
    return true;
}

bool shouldCompact(const CompactionStats &s) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // Example: with 10 MiB live and 12 MiB dead, this rule compacts at once. With 10 MiB live and
    // 6 MiB dead, it falls through to the frame-count rules.
    if (s.deadBytes >= std::max(kMiB, s.liveBytes))
        return s.deadBytes > 0;
    if (s.deadBytes * 2 < s.liveBytes)
        return false;
    // Continuing that example, 100 dead frames over 500 live keys gives 100 * 100 = 10000 > 500 *
    // 15 = 7500, so the box compacts.
    if (s.deadFrames <= 60)
        return false;
    // Integer form of deadFrames / liveKeys > 0.15; no live keys means an infinite ratio.
    return s.liveKeys == 0 || s.deadFrames * 100 > s.liveKeys * 15;
}

} // namespace boxfmt
