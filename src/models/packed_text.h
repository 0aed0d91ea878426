#pragma once

#include "json_value.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// The text fields of one record, UTF-8, packed in one heap block: a catalogue holds hundreds
// of thousands of records, and one allocation per record instead of one per field keeps
// loading fast and memory small. Immutable once built.
template <std::size_t N> class PackedText {
public:
    PackedText() = default;

    std::string_view operator[](std::size_t i) const {
        if (!m_block)
            return {};
        const std::uint32_t begin = i == 0 ? 0 : end(i - 1);
        return {m_block.get() + kHeader + begin, end(i) - begin};
    }

    // Field i's end offsets come first, then the bytes of every field in order.
    static PackedText pack(const std::array<std::string_view, N> &parts) {
        std::size_t total = 0;
        for (std::string_view part : parts)
            total += part.size();
        if (total > UINT32_MAX)
            throw ModelError("record text too large");
        PackedText packed;
        packed.m_block.reset(new char[kHeader + total]);
        char *bytes = packed.m_block.get() + kHeader;
        std::uint32_t offset = 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (!parts[i].empty())
                std::memcpy(bytes + offset, parts[i].data(), parts[i].size());
            offset += std::uint32_t(parts[i].size());
            std::memcpy(packed.m_block.get() + i * sizeof(std::uint32_t), &offset, sizeof offset);
        }
        return packed;
    }

private:
    static constexpr std::size_t kHeader = N * sizeof(std::uint32_t);

    std::uint32_t end(std::size_t i) const {
        std::uint32_t value;
        std::memcpy(&value, m_block.get() + i * sizeof(std::uint32_t), sizeof value);
        return value;
    }

    std::unique_ptr<char[]> m_block;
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
        m_parts[i] = value.textForm(m_owned[i]);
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
        m_owned[i] = std::move(kept);
        m_parts[i] = m_owned[i];
    }
    // Field i is `prefix` followed by `rest`.
    void concat(std::size_t i, std::string_view prefix, std::string_view rest) {
        std::string joined;
        joined.reserve(prefix.size() + rest.size());
        joined.append(prefix).append(rest);
        m_owned[i] = std::move(joined);
        m_parts[i] = m_owned[i];
    }

    PackedText<N> pack() const { return PackedText<N>::pack(m_parts); }

private:
    std::array<std::string_view, N> m_parts{};
    std::array<std::string, N> m_owned;
};
