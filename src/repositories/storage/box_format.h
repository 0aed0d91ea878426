#pragma once

// The on-disk frame format of a box. Plain C++ (no Qt) so the parser can be fuzzed alone.
//
// A box file is a sequence of frames, no header. A frame, little-endian:
//   u32 L (whole frame, at least 8) | u8 key kind | key | [u8 value kind | value] | u32 CRC-32
// Key kind 1: u8 n + n UTF-8 bytes; key kind 0: u32 number. Value kind 4: u32 m + m UTF-8 bytes.
// A frame with no value after its key deletes the key. The CRC covers bytes 0 .. L-5.

#include <cstdint>
#include <string>
#include <string_view>

namespace boxfmt {

inline constexpr std::uint8_t kKeyInt = 0;
inline constexpr std::uint8_t kKeyText = 1;
inline constexpr std::uint8_t kValueText = 4;
inline constexpr std::size_t kMaxKeyBytes = 255;
inline constexpr std::size_t kTextFrameOverhead = 15; // L = 15 + n + m
inline constexpr std::uint64_t kMaxFrameLength = 0xFFFFFFFFull;

struct Frame {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::uint8_t keyKind = kKeyText;
    std::string_view key;     // text key bytes (kind 1)
    std::uint32_t intKey = 0; // kind 0
    bool deletion = false;
    std::uint8_t valueKind = kValueText;
    std::string_view value; // text value bytes, or the raw bytes of another value kind

    // One identity for both key kinds: the kind byte followed by the key bytes.
    std::string keyId() const;
};

enum class ParseStatus {
    Complete,           // every byte belongs to an accepted frame
    CutAtBadFrame,      // a frame failed a check at validEnd; the rest is to be dropped
    UnsupportedKeyType, // an accepted frame has a key kind other than 0 or 1
};

struct ParseResult {
    ParseStatus status = ParseStatus::Complete;
    std::uint64_t validEnd = 0; // end of the last accepted frame
    std::uint64_t frames = 0;   // accepted frames
};

inline constexpr const char *kUnsupportedKeyType =
    "Unsupported key type. Frame might be corrupted.";
inline constexpr const char *kRecovering = "Recovering corrupted box.";
inline constexpr const char *kRestoring = "Restoring compacted file.";
inline constexpr const char *kCompactEof = "Could not compact box: Unexpected EOF.";

std::uint32_t crc32(std::string_view bytes, std::uint32_t previous = 0);

// Checks and decodes the frame at `offset`; false when it fails any check. `unsupportedKey` is
// set when the frame is sound but its key kind is unknown.
bool readFrame(std::string_view data, std::uint64_t offset, Frame *frame, bool *unsupportedKey);

// Walks the frames of `data` in order, calling onFrame(const Frame &) for each accepted one.
template <class OnFrame> ParseResult parseFrames(std::string_view data, OnFrame &&onFrame) {
    ParseResult result;
    std::uint64_t offset = 0;
    while (offset < data.size()) {
        Frame frame;
        bool unsupported = false;
        if (!readFrame(data, offset, &frame, &unsupported)) {
            result.status =
                unsupported ? ParseStatus::UnsupportedKeyType : ParseStatus::CutAtBadFrame;
            break;
        }
        onFrame(frame);
        ++result.frames;
        offset += frame.length;
        result.validEnd = offset;
    }
    return result;
}

// The header of a text-key, text-value frame (everything before the value bytes). The CRC is
// computed over header + value and appended after the value.
std::string encodeTextHeader(std::string_view key, std::uint64_t valueSize);
// A whole text frame; false when the key or value is too long for the format.
bool encodeTextFrame(std::string_view key, std::string_view value, std::string *out);
void appendLe32(std::string *out, std::uint32_t v);

// When to compact: the frame-count rule (more than 60 dead frames, more than 15 % of the live
// keys) applies only once dead bytes reach half the live bytes; dead bytes reaching
// max(1 MiB, live bytes) compacts on their own.
struct CompactionStats {
    std::uint64_t deadFrames = 0;
    std::uint64_t liveKeys = 0;
    std::uint64_t deadBytes = 0;
    std::uint64_t liveBytes = 0;
};
bool shouldCompact(const CompactionStats &stats);

} // namespace boxfmt
