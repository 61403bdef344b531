#pragma once

#include <cstddef>
#include <cstdlib>

namespace testsupport {

// The in-house allocator policy with a switch: while `failing` is set, every
// allocation and growth answers null, as when memory has run out.
struct FailingHeap {
    static inline bool failing = false;
    static void* Alloc(std::size_t size) { return failing ? nullptr : std::malloc(size); }
    static void* Realloc(void* block, std::size_t size) { return failing ? nullptr : std::realloc(block, size); }
    static void Free(void* block) { std::free(block); }
};

// Memory runs out for one scope.
class OutOfMemory {
public:
    OutOfMemory() { FailingHeap::failing = true; }
    ~OutOfMemory() { FailingHeap::failing = false; }
    OutOfMemory(const OutOfMemory&) = delete;
    OutOfMemory& operator=(const OutOfMemory&) = delete;
};

}  // namespace testsupport
