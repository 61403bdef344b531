#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>

namespace core {

// A contiguous container whose growth leaves the new space unwritten: the
// socket, file and gzip code reserve space, write directly behind end() and
// then resize() to take exactly the written bytes, so no byte is written twice.
// Elements are copied with memcpy, so only trivially copyable types fit.
//
// The contents always start at the start of the storage. Growth by resize()
// reallocates to the needed size plus the current size, growth by insertion to
// max(size, count) + size, so repeated appends cost amortised constant time;
// reserve() and the assignments allocate exactly what is asked.
//
// The storage comes from malloc and grows by realloc, which gives a large
// buffer more pages without copying the ones it has (the system remaps
// them): a body of a gigabyte that grows as it arrives is never copied.
template <typename T>
class NonInitializingBuffer {
    static_assert(std::is_trivially_copyable<T>::value, "elements are copied as bytes");
    static_assert(alignof(T) <= alignof(std::max_align_t), "malloc's alignment must do");

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    NonInitializingBuffer() = default;
    // Storage of exactly `size` elements, all of them contents, not initialised.
    explicit NonInitializingBuffer(size_type size) {
        if (size != 0) {
            _begin = allocate(size);
            _end = _begin + size;
            _capacityEnd = _end;
        }
    }
    NonInitializingBuffer(const NonInitializingBuffer& other) { assign_copy_from(other); }
    NonInitializingBuffer(NonInitializingBuffer&& other) noexcept { take(other); }
    NonInitializingBuffer& operator=(const NonInitializingBuffer& other) {
        if (this != &other) {
            assign_copy_from(other);
        }
        return *this;
    }
    NonInitializingBuffer& operator=(NonInitializingBuffer&& other) noexcept {
        if (this != &other) {
            assign_move_from(other);
        }
        return *this;
    }
    ~NonInitializingBuffer() { release(); }

    T* data() { return _begin; }
    const T* data() const { return _begin; }
    iterator begin() { return _begin; }
    iterator end() { return _end; }
    const_iterator begin() const { return _begin; }
    const_iterator end() const { return _end; }
    size_type size() const { return static_cast<size_type>(_end - _begin); }
    size_type capacity() const { return static_cast<size_type>(_capacityEnd - _begin); }
    bool empty() const { return _begin == _end; }
    T& operator[](size_type i) { return _begin[i]; }
    const T& operator[](size_type i) const { return _begin[i]; }

    void assign_copy_from(const NonInitializingBuffer& other) { assign_from_range(other.begin(), other.end()); }

    void assign_move_from(NonInitializingBuffer& other) {
        release();
        take(other);
    }

    void assign_from_range(const T* first, const T* last) {
        const size_type count = static_cast<size_type>(last - first);
        if (count > capacity()) {
            T* storage = allocate(count);
            copy(storage, first, count);
            release();
            _begin = storage;
            _capacityEnd = storage + count;
        } else if (count != 0) {
            std::memmove(_begin, first, count * sizeof(T));
        }
        _end = _begin + count;
    }

    void resize(size_type n) {
        if (n > capacity()) {
            reallocate(n + size());
        }
        _end = _begin + n;
    }

    void reserve(size_type n) {
        if (capacity() < n) {
            reallocate(n);
        }
    }

    T* insert_from_range(T* position, const T* first, const T* last) {
        const size_type count = static_cast<size_type>(last - first);
        const size_type offset = static_cast<size_type>(position - _begin);
        if (count == 0) {
            return position;
        }
        if (overlapsStorage(first, last)) {
            // The range lives in this buffer and would move or be freed while it
            // is copied: insert a copy of it instead.
            NonInitializingBuffer copyOfRange;
            copyOfRange.assign_from_range(first, last);
            return insert_from_range(position, copyOfRange.begin(), copyOfRange.end());
        }
        if (size() + count <= capacity()) {
            std::memmove(position + count, position, (size() - offset) * sizeof(T));
            _end += count;
        } else {
            enlarge_for_insert(std::max(size(), count) + size(), offset, count);
        }
        copy(_begin + offset, first, count);
        return _begin + offset;
    }

    // The reallocation step of an insertion: the contents are split at
    // `offset`, leaving a gap of `count` unwritten elements there.
    void enlarge_for_insert(size_type newCapacity, size_type offset, size_type count) {
        const size_type oldSize = size();
        if (offset == oldSize) {
            // An append: nothing moves within the contents.
            reallocate(newCapacity);
            _end += count;
            return;
        }
        T* storage = allocate(newCapacity);
        copy(storage, _begin, offset);
        copy(storage + offset + count, _begin + offset, oldSize - offset);
        release();
        _begin = storage;
        _end = storage + oldSize + count;
        _capacityEnd = storage + newCapacity;
    }

private:
    static std::size_t bytesFor(size_type n) {
        if (n > static_cast<size_type>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        return n * sizeof(T);
    }

    static T* allocate(size_type n) {
        void* storage = std::malloc(bytesFor(n));
        if (storage == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(storage);
    }

    void release() {
        std::free(_begin);
        _begin = _end = _capacityEnd = nullptr;
    }

    // Keeps the contents; realloc copies them only when it cannot grow or
    // remap the block where it is.
    void reallocate(size_type newCapacity) {
        const size_type oldSize = size();
        void* storage = std::realloc(_begin, bytesFor(std::max<size_type>(newCapacity, 1)));
        if (storage == nullptr) {
            throw std::bad_alloc();
        }
        _begin = static_cast<T*>(storage);
        _end = _begin + oldSize;
        _capacityEnd = _begin + newCapacity;
    }

    void take(NonInitializingBuffer& other) {
        _begin = other._begin;
        _end = other._end;
        _capacityEnd = other._capacityEnd;
        other._begin = other._end = other._capacityEnd = nullptr;
    }

    bool overlapsStorage(const T* first, const T* last) const {
        const std::less<const T*> before;
        return _begin != nullptr && before(first, _capacityEnd) && before(_begin, last);
    }

    static void copy(T* to, const T* from, size_type count) {
        if (count != 0) {
            std::memcpy(to, from, count * sizeof(T));
        }
    }

    T* _begin = nullptr;
    T* _end = nullptr;
    T* _capacityEnd = nullptr;
};

}  // namespace core
