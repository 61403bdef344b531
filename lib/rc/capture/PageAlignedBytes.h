#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace rc {

// Hands out memory that starts on a page. The mixer copies whole images
// between its buffers; when source and destination do not stand at the same
// place in their pages, this processor's copies run at half their speed, and
// the heap places two large buffers at any offset to one another.
template <typename T>
class PageAlignedAllocator {
public:
    using value_type = T;
    static constexpr std::size_t kAlignment = 4096;

    PageAlignedAllocator() = default;
    template <typename U>
    PageAlignedAllocator(const PageAlignedAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{kAlignment}));
    }
    void deallocate(T* memory, std::size_t) noexcept { ::operator delete(memory, std::align_val_t{kAlignment}); }

    template <typename U>
    bool operator==(const PageAlignedAllocator<U>&) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const PageAlignedAllocator<U>&) const noexcept {
        return false;
    }
};

using PageAlignedBytes = std::vector<std::uint8_t, PageAlignedAllocator<std::uint8_t>>;

}  // namespace rc
