#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Where the records of one load live. Records and their texts are placed one after another in
// large chunks, and every record handle shares the ownership of the whole arena (a shared_ptr
// aliasing the arena's). Building a catalogue of 150,000 records then allocates a few hundred
// chunks instead of two blocks per record, and dropping it frees those chunks instead of
// 300,000 blocks on the UI thread. The price: a record kept after its catalogue is replaced
// keeps that catalogue's memory alive until it is released too.
//
// A record must not hold handles to records of its own arena: the arena would own itself and
// never be freed. One thread fills an arena; the handles it gives out may be used anywhere.
class RecordArena {
public:
    // `firstChunk`: the size of the first chunk; later ones double up to 256 KB.
    explicit RecordArena(std::size_t firstChunk = 4096)
        : m_storage(std::make_shared<Storage>()), m_firstChunk(firstChunk) {}
    RecordArena(const RecordArena &) = delete;
    RecordArena &operator=(const RecordArena &) = delete;

    // Room for `bytes`, aligned to `align`; lives as long as the arena.
    char *allocate(std::size_t bytes, std::size_t align) {
        std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(m_next) % align) % align;
        if (!m_next || std::size_t(m_end - m_next) < pad + bytes) {
            addChunk(bytes + align);
            pad = (align - reinterpret_cast<std::uintptr_t>(m_next) % align) % align;
        }
        char *at = m_next + pad;
        m_next = at + bytes;
        return at;
    }

    template <class T, class... Args> std::shared_ptr<T> make(Args &&...args) {
        // Room for the destructor first, so that registering it cannot fail.
        auto &destructors = m_storage->destructors;
        if constexpr (!std::is_trivially_destructible_v<T>)
            if (destructors.size() == destructors.capacity())
                destructors.reserve(std::max<std::size_t>(64, 2 * destructors.capacity()));
        T *object = new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
        if constexpr (!std::is_trivially_destructible_v<T>)
            m_storage->destructors.emplace_back(object, [](void *o) { static_cast<T *>(o)->~T(); });
        return std::shared_ptr<T>(m_storage, object);
    }

private:
    // A chunk of 2 MB is one huge page where the system offers them: loading a catalogue then
    // takes a handful of page faults instead of thousands.
    static constexpr std::size_t kLargeChunk = std::size_t(2) << 20;

    class Chunk {
    public:
        explicit Chunk(std::size_t bytes);
        Chunk(Chunk &&other) noexcept
            : m_data(std::exchange(other.m_data, nullptr)), m_bytes(other.m_bytes),
              m_mapped(other.m_mapped) {}
        Chunk(const Chunk &) = delete;
        Chunk &operator=(const Chunk &) = delete;
        ~Chunk();
        char *data() const { return m_data; }

    private:
        char *m_data = nullptr;
        std::size_t m_bytes = 0;
        bool m_mapped = false;
    };

    struct Storage {
        std::vector<Chunk> chunks;
        std::vector<std::pair<void *, void (*)(void *)>> destructors;
        ~Storage() {
            for (auto it = destructors.rbegin(); it != destructors.rend(); ++it)
                it->second(it->first);
        }
    };

    // Chunks double up to 2 MB: small replies stay small, catalogues use large chunks.
    void addChunk(std::size_t atLeast) {
        m_chunkBytes = m_chunkBytes ? std::min(m_chunkBytes * 2, kLargeChunk) : m_firstChunk;
        const std::size_t bytes = std::max(m_chunkBytes, atLeast);
        m_storage->chunks.emplace_back(bytes);
        m_next = m_storage->chunks.back().data();
        m_end = m_next + bytes;
    }

    std::shared_ptr<Storage> m_storage;
    char *m_next = nullptr;
    char *m_end = nullptr;
    std::size_t m_firstChunk;
    std::size_t m_chunkBytes = 0;
};

// The arena to build in: `arena`, or else `own`, made for a record that stands alone.
inline RecordArena &arenaOr(RecordArena *arena, std::optional<RecordArena> &own) {
    if (arena)
        return *arena;
    own.emplace(512);
    return *own;
}
