/*
 * Allocates and frees one RecordArena chunk: on Linux a chunk of exactly kLargeChunk bytes is
 * mapped on a 2 MB boundary and offered huge pages, while other sizes or a failed mapping use
 * new[]. The destructor releases memory by the same route it was taken.
 */
#include "record_arena.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

RecordArena::Chunk::Chunk(std::size_t bytes) : m_bytes(bytes) {
#if defined(__linux__)
    if (bytes == kLargeChunk) {
        // Twice the size, so that an aligned 2 MB range lies inside; the rest goes back.
        void *area =
            mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area != MAP_FAILED) {
            auto *start = static_cast<char *>(area);
            // A start 4 KB past a boundary gives skip = 2 MB − 4 KB; an already aligned start
            // gives 0, so nothing is unmapped before it.
            const std::size_t skip =
                (bytes - reinterpret_cast<std::uintptr_t>(start) % bytes) % bytes;
            if (skip)
                munmap(start, skip);
            munmap(start + skip + bytes, bytes - skip);
            m_data = start + skip;
            m_mapped = true;
            madvise(m_data, bytes, MADV_HUGEPAGE);
            return;
        }
    }
#endif
    m_data = new char[bytes];
}

RecordArena::Chunk::~Chunk() {
    // A moved-from chunk has null data and frees nothing.
    if (!m_data)
        return;
#if defined(__linux__)
    if (m_mapped) {
        munmap(m_data, m_bytes);
        return;
    }
#endif
    delete[] m_data;
}
