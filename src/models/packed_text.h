#pragma once

#include "json_value.h"
#include "record_arena.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// The text fields of one record, UTF-8, packed in one block of the record's arena: a catalogue
// holds hundreds of thousands of records, and one block per record instead of a string per
// field keeps loading fast and memory small. Immutable once built.
template <std::size_t N> class PackedText {
public:
    PackedText() = default;

    std::string_view operator[](std::size_t i) const {
        if (!m_block)
            return {};
        const std::uint32_t begin = i == 0 ? 0 : end(i - 1);
        return {m_block + kHeader + begin, end(i) - begin};
    }

    // Field i's end offsets come first, then the bytes of every field in order.
    static PackedText pack(const std::array<std::string_view, N> &parts, RecordArena &arena) {
        std::size_t total = 0;
        for (std::string_view part : parts)
            total += part.size();
        if (total > UINT32_MAX)
            throw ModelError("record text too large");
        char *block = arena.allocate(kHeader + total, alignof(std::uint32_t));
        char *bytes = block + kHeader;
        std::uint32_t offset = 0;
        for (std::size_t i = 0; i < N; ++i) {
            copyBytes(bytes + offset, parts[i].data(), parts[i].size());
            offset += std::uint32_t(parts[i].size());
            std::memcpy(block + i * sizeof(std::uint32_t), &offset, sizeof offset);
        }
        PackedText packed;
        packed.m_block = block;
        return packed;
    }

private:
    static constexpr std::size_t kHeader = N * sizeof(std::uint32_t);

    // Most fields are a few bytes: fixed-size moves beat a call to memcpy for each.
    static void copyBytes(char *to, const char *from, std::size_t n) {
        if (n >= 8 && n <= 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 16) {
            std::memcpy(to, from, n);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                to[i] = from[i];
        }
    }

    std::uint32_t end(std::size_t i) const {
        std::uint32_t value;
        std::memcpy(&value, m_block + i * sizeof(std::uint32_t), sizeof value);
        return value;
    }

    const char *m_block = nullptr; // in the arena
};

// Collects a record's text fields by the conversion rules, then packs them. Views given to it
// must live until pack(); it is neither copied nor moved (its own texts back some views).
template <std::size_t N> class TextBuilder {
public:
    TextBuilder() = default;
    TextBuilder(const TextBuilder &) = delete;
    TextBuilder &operator=(const TextBuilder &) = delete;

    void set(std::size_t i, std::string_view text) { m_parts[i] = text; }
    std::string_view get(std::size_t i) const { return m_parts[i]; }

    // The value written as text; "null" when absent.
    void textForm(std::size_t i, const JsonValue &value) {
        if (value.isArray() || value.isObject())
            m_parts[i] = value.textForm(owned(i));
        else
            m_parts[i] = value.scalarTextForm(m_digits[i]);
    }
    // The text form of `value`, or `fallback` when absent.
    void textFormOr(std::size_t i, const JsonValue &value, std::string_view fallback) {
        if (value.isAbsent())
            m_parts[i] = fallback;
        else
            textForm(i, value);
    }
    // The text form, with "Unknown" for an absent value or an empty result.
    void title(std::size_t i, const JsonValue &value) {
        if (!value.isAbsent())
            textForm(i, value);
        if (value.isAbsent() || m_parts[i].empty())
            m_parts[i] = "Unknown";
    }
    // Must be a text; absent gives `fallback`.
    void text(std::size_t i, const JsonValue &value, std::string_view key,
              std::string_view fallback) {
        if (value.isAbsent())
            m_parts[i] = fallback;
        else if (value.isText())
            textForm(i, value);
        else
            rules::fail(key, "a text", value);
    }
    // Must be a text and present.
    void requiredText(std::size_t i, const JsonValue &value, std::string_view key) {
        if (value.isAbsent())
            throw ModelError(std::string(key) + ": missing");
        text(i, value, key, {});
    }
    // Field i without any `c`.
    void removeAll(std::size_t i, char c) {
        if (m_parts[i].find(c) == std::string_view::npos)
            return;
        std::string kept;
        kept.reserve(m_parts[i].size());
        for (char ch : m_parts[i])
            if (ch != c)
                kept += ch;
        owned(i) = std::move(kept);
        m_parts[i] = owned(i);
    }
    // Field i is `prefix` followed by `rest`.
    void concat(std::size_t i, std::string_view prefix, std::string_view rest) {
        std::string joined;
        joined.reserve(prefix.size() + rest.size());
        joined.append(prefix).append(rest);
        owned(i) = std::move(joined);
        m_parts[i] = owned(i);
    }

    PackedText<N> pack(RecordArena &arena) const { return PackedText<N>::pack(m_parts, arena); }

private:
    // Texts made here rather than viewed: rare, so made on first use.
    std::string &owned(std::size_t i) {
        if (!m_owned)
            m_owned = std::make_unique<std::string[]>(N);
        return m_owned[i];
    }

    std::array<std::string_view, N> m_parts{};
    JsonValue::Digits m_digits[N]; // numbers written as text
    std::unique_ptr<std::string[]> m_owned;
};
