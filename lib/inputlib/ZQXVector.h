#pragma once

// The in-house growable array of plain values (copied and moved memberwise),
// over the allocator policy. Positions are element pointers; a position
// outside the array is ignored. When the array cannot grow, the vector stays
// as it was and the operation adds nothing (and answers false).

#include "inputlib/ZQXMemHeap.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T, typename Heap = CZQXMemHeap, std::uint64_t kGranule = 16>
class TZQXVector {
    static_assert(std::is_trivially_copyable<T>::value, "the vector holds plain values");

public:
    TZQXVector() = default;
    TZQXVector(const TZQXVector&) = delete;
    TZQXVector& operator=(const TZQXVector&) = delete;
    ~TZQXVector() {
        erase(begin(), end());
        Heap::Free(_data);
    }

    T* begin() { return _data; }
    T* end() { return _data + _size; }
    const T* begin() const { return _data; }
    const T* end() const { return _data + _size; }
    std::uint64_t size() const { return _size; }
    std::uint64_t capacity() const { return _capacity; }
    bool empty() const { return _size == 0; }
    T& operator[](std::uint64_t index) { return _data[index]; }
    const T& operator[](std::uint64_t index) const { return _data[index]; }

    bool reserve(std::uint64_t count) {
        if (count <= _capacity) {
            return true;
        }
        // Refused before the rounding, which would wrap past the largest count.
        if (count > kLargest) {
            return false;
        }
        const std::uint64_t capacity = CapacityFor(count);
        if (capacity > kLargest) {
            return false;
        }
        T* grown = static_cast<T*>(Heap::Alloc(capacity * sizeof(T)));
        if (grown == nullptr) {
            return false;
        }
        if (_size != 0) {
            std::memcpy(static_cast<void*>(grown), static_cast<const void*>(_data), _size * sizeof(T));
        }
        Heap::Free(_data);
        _data = grown;
        _capacity = capacity;
        return true;
    }

    bool push_back(const T& value) {
        if (_size == _capacity) {
            // The value may be one of the elements: keep a copy over the move.
            const T copy = value;
            if (!reserve(_size + 1)) {
                return false;
            }
            _data[_size++] = copy;
            return true;
        }
        _data[_size++] = value;
        return true;
    }

    bool insert(T* position, const T& value) { return insert(position, 1, value); }

    bool insert(T* position, std::uint64_t count, const T& value) {
        if (position == end()) {
            for (std::uint64_t i = 0; i < count; ++i) {
                if (!push_back(value)) {
                    return false;
                }
            }
            return true;
        }
        if (!Holds(position)) {
            return false;
        }
        const auto index = static_cast<std::uint64_t>(position - _data);
        const T copy = value;
        if (count > ~std::uint64_t{0} - _size || !reserve(_size + count)) {
            return false;
        }
        _move(_data + index + count, _data + index, _size - index);
        for (std::uint64_t i = 0; i < count; ++i) {
            _data[index + i] = copy;
        }
        _size += count;
        return true;
    }

    // Answers the same position, which then holds the following element.
    T* erase(T* position) {
        if (!Holds(position)) {
            return end();
        }
        _move(position, position + 1, static_cast<std::uint64_t>(end() - position - 1));
        --_size;
        return position;
    }

    T* erase(T* first, T* last) {
        if (first == last || !Holds(first) || last < first || last > end()) {
            return first;
        }
        _move(first, last, static_cast<std::uint64_t>(end() - last));
        _size -= static_cast<std::uint64_t>(last - first);
        return first;
    }

    void clear() { erase(begin(), end()); }

    // Moves count elements from `from` to `to` within the array, correct for
    // runs that overlap in either direction.
    static void _move(T* to, const T* from, std::uint64_t count) {
        if (to < from) {
            for (std::uint64_t i = 0; i < count; ++i) {
                to[i] = from[i];
            }
        } else if (to > from) {
            for (std::uint64_t i = count; i > 0; --i) {
                to[i - 1] = from[i - 1];
            }
        }
    }

private:
    bool Holds(const T* position) const { return _data != nullptr && position >= _data && position < _data + _size; }

    static constexpr std::uint64_t kLargest = (std::uint64_t{1} << 56) / sizeof(T);

    // The capacity that holds `count` elements: a first array sized to the
    // request in steps of the granule, whatever its size; then doubling below
    // 32 Ki elements, and steps of 64 Ki.
    std::uint64_t CapacityFor(std::uint64_t count) const {
        if (_data == nullptr) {
            const std::uint64_t wanted = count + 1 > kGranule ? count + 1 : kGranule;
            return (wanted + kGranule - 1) / kGranule * kGranule;
        }
        if (count >= 65536) {
            return (count + 65535) / 65536 * 65536;
        }
        std::uint64_t capacity = _capacity > kGranule ? _capacity : kGranule;
        while (capacity < 32768 && capacity < count) {
            capacity *= 2;
        }
        return capacity < count ? 65536 : capacity;
    }

    T* _data = nullptr;
    std::uint64_t _size = 0;
    std::uint64_t _capacity = 0;
};
