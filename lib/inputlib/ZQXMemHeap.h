#pragma once

#include <cstddef>
#include <cstdlib>

// The allocator policy of the in-house strings and containers: blocks are
// allocated, grown in place and freed with the C heap. Every operation may
// answer null; nothing throws.
struct CZQXMemHeap {
    static void* Alloc(std::size_t size) { return std::malloc(size); }
    static void* Realloc(void* block, std::size_t size) { return std::realloc(block, size); }
    static void Free(void* block) { std::free(block); }
};
