#pragma once

// The shared, reference-counted text block behind TZQXString. One heap block:
// the count (0 for one owner, each further owner adds 1, changed atomically),
// the capacity in characters with the terminator, the length without it, then
// the text. A shared block is never written: every change copies it first.
//
// Each operation takes the current buffer (which may be null), and answers
// the buffer to use from then on: the same one, a new one, or null, which is
// the empty string (also when memory ran out). Nothing throws.

#include "inputlib/ZQXDefs.h"
#include "inputlib/ZQXMemHeap.h"
#include "inputlib/ZQXStrFormat.h"
#include "inputlib/ZQXStrFunc.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename CharT, typename Heap = CZQXMemHeap>
struct TZQXStringBuffer {
    static_assert(std::is_same<CharT, char>::value || std::is_same<CharT, wchar_t>::value,
                  "in-house strings are narrow or wide");
    using Buffer = TZQXStringBuffer;
    // The characters of the other width, which the conversions read.
    using OtherChar = typename std::conditional<std::is_same<CharT, char>::value, wchar_t, char>::type;

    std::int32_t refCount;
    std::uint64_t capacity;
    std::uint64_t length;

    CharT* Text() { return reinterpret_cast<CharT*>(this + 1); }
    const CharT* Text() const { return reinterpret_cast<const CharT*>(this + 1); }

    static bool IsShared(const Buffer* self) {
        return self != nullptr && __atomic_load_n(&self->refCount, __ATOMIC_ACQUIRE) > 0;
    }

    static void AddRef(Buffer* self) {
        if (self != nullptr) {
            __atomic_fetch_add(&self->refCount, 1, __ATOMIC_RELAXED);
        }
    }

    static void Release(Buffer* self) {
        if (self != nullptr && __atomic_fetch_sub(&self->refCount, 1, __ATOMIC_ACQ_REL) == 0) {
            Heap::Free(self);
        }
    }

    // The empty buffer every string built from an empty text shares: capacity
    // 16, made on first use, released at process exit.
    static Buffer* SharedEmpty() {
        static const EmptyHolder holder;
        return holder.buffer;
    }

    static Buffer* Create(const CharT* text, std::uint64_t length) {
        if (length == ZQX_NPOS) {
            length = ZQXStrLen(text);
        }
        if (length == 0 || length > kLongest) {
            return nullptr;
        }
        const std::uint64_t wanted = length + 1 > 16 ? length + 1 : 16;
        Buffer* self = Allocate(RoundUp(wanted, 16));
        if (self != nullptr && text != nullptr) {
            std::memcpy(self->Text(), text, length * sizeof(CharT));
            self->length = length;
            self->Text()[length] = CharT(0);
        }
        return self;
    }

    // Grows an unshared buffer in place; a null buffer becomes a new empty
    // one. When the block cannot grow, it is freed and the answer is null.
    static Buffer* Expand(Buffer* self, std::uint64_t wanted) {
        Buffer* grown = TryGrow(self, wanted);
        if (grown == nullptr && self != nullptr) {
            Release(self);
        }
        return grown;
    }

    // Makes the buffer writable: a shared one is copied (with its text when
    // asked), an unshared one expanded.
    static Buffer* Modify(Buffer* self, std::uint64_t wanted, bool keepText) {
        if (!IsShared(self)) {
            return Expand(self, wanted);
        }
        Buffer* copy = CopyOf(self, wanted, keepText);
        Release(self);
        return copy;
    }

    // Assignment from characters, which may lie inside this very buffer.
    static Buffer* Set(Buffer* self, const CharT* text, std::uint64_t length) {
        length = LengthOf(text, length);
        if (Contains(self, text)) {
            const auto offset = static_cast<std::uint64_t>(text - self->Text());
            const std::uint64_t available = offset < self->length ? self->length - offset : 0;
            length = length < available ? length : available;
        }
        if (self != nullptr && !IsShared(self)) {
            if (length + 1 > self->capacity) {
                // Longer than this buffer holds, so the text lies outside it.
                self = Expand(self, length + 1);
                if (self == nullptr) {
                    return nullptr;
                }
            }
            std::memmove(self->Text(), text, length * sizeof(CharT));
            SetLength(self, length);
            return self;
        }
        // A shared buffer is held until its piece has been copied.
        Buffer* created = Create(text, length);
        Release(self);
        return created;
    }

    // Assignment from another string's buffer.
    static Buffer* Set(Buffer* self, Buffer* other) {
        if (self == other) {
            return self;
        }
        if (other != nullptr && other->length != 0) {
            if (self != nullptr && !IsShared(self) && other->length < self->capacity - 1) {
                std::memcpy(self->Text(), other->Text(), other->length * sizeof(CharT));
                SetLength(self, other->length);
                return self;
            }
            Release(self);
            AddRef(other);
            return other;
        }
        if (self != nullptr && !IsShared(self)) {
            SetLength(self, 0);
            return self;
        }
        Release(self);
        return nullptr;
    }

    // Appends; text inside this buffer is clipped to the string's end.
    static Buffer* Cat(Buffer* self, const CharT* text, std::uint64_t length) {
        length = LengthOf(text, length);
        std::uint64_t offset = 0;
        const bool inside = Contains(self, text);
        if (inside) {
            offset = static_cast<std::uint64_t>(text - self->Text());
            const std::uint64_t available = offset < self->length ? self->length - offset : 0;
            length = length < available ? length : available;
        }
        if (length == 0) {
            return self;
        }
        const std::uint64_t oldLength = self == nullptr ? 0 : self->length;
        if (length > kLongest - oldLength) {
            Release(self);
            return nullptr;
        }
        const std::uint64_t newLength = oldLength + length;
        Buffer* result = nullptr;
        if (self == nullptr || IsShared(self)) {
            // The text stays valid: a shared buffer lives on with its other
            // owners.
            result = Modify(self, newLength + 1, true);
        } else {
            result = Expand(self, newLength + 1);
            if (inside && result != nullptr) {
                text = result->Text() + offset;
            }
        }
        if (result == nullptr) {
            return nullptr;
        }
        std::memmove(result->Text() + oldLength, text, length * sizeof(CharT));
        SetLength(result, newLength);
        return result;
    }

    static Buffer* FormatV(Buffer* self, const CharT* format, va_list args) {
        if (self != nullptr && !IsShared(self)) {
            std::uint64_t result = FormatInto(self->Text(), self->capacity, format, args);
            if (result >= self->capacity) {
                self = Expand(self, result);
                if (self == nullptr) {
                    return nullptr;
                }
                result = FormatInto(self->Text(), self->capacity, format, args);
            }
            SetLength(self, WrittenLength(self, result));
            return self;
        }
        Release(self);
        return Formatted(format, args);
    }

    static Buffer* CatFormatV(Buffer* self, const CharT* format, va_list args) {
        if (self == nullptr) {
            return Formatted(format, args);
        }
        const std::uint64_t oldLength = self->length;
        if (IsShared(self)) {
            const std::uint64_t needed = FormatInto(nullptr, 0, format, args);
            Buffer* copy = CopyOf(self, oldLength + needed, true);
            if (copy == nullptr) {
                return self;
            }
            Release(self);
            self = copy;
        }
        std::uint64_t room = self->capacity - oldLength;
        std::uint64_t result = FormatInto(self->Text() + oldLength, room, format, args);
        if (result >= room) {
            Buffer* grown = TryGrow(self, oldLength + result);
            if (grown == nullptr) {
                // The old text stays, still terminated.
                self->Text()[oldLength] = CharT(0);
                return self;
            }
            self = grown;
            room = self->capacity - oldLength;
            result = FormatInto(self->Text() + oldLength, room, format, args);
        }
        const std::uint64_t added = result < room ? result : ZQXStrLen(self->Text() + oldLength);
        SetLength(self, oldLength + added);
        return self;
    }

    // Fills the buffer with the other width's text converted (narrow from
    // wide by UTF-8 encoding, wide from narrow by decoding).
    static Buffer* SetUTF8(Buffer* self, const OtherChar* text, std::uint64_t length) {
        length = LengthOf(text, length);
        if (self != nullptr && !IsShared(self)) {
            std::uint64_t result = Convert(self->Text(), self->capacity, text, length);
            if (result >= self->capacity) {
                self = Expand(self, result);
                if (self == nullptr) {
                    return nullptr;
                }
                result = Convert(self->Text(), self->capacity, text, length);
            }
            SetLength(self, result < self->capacity ? result : 0);
            return self;
        }
        Release(self);
        const std::uint64_t needed = Convert(nullptr, 0, text, length);
        Buffer* created = Create(nullptr, needed - 1);
        if (created != nullptr) {
            const std::uint64_t result = Convert(created->Text(), created->capacity, text, length);
            SetLength(created, result < created->capacity ? result : 0);
        }
        return created;
    }

    static Buffer* SetANSI(Buffer* self, const OtherChar* text, std::uint64_t length) {
        return SetUTF8(self, text, length);
    }

    // Narrow only: a new buffer with every occurrence of the pattern
    // replaced; the old one is held until the new text is complete.
    static Buffer* Replace(Buffer* self, const char* pattern, std::uint64_t patternLength, const char* replacement,
                           std::uint64_t replacementLength) {
        static_assert(std::is_same<CharT, char>::value, "replacement works on narrow text");
        if (self == nullptr) {
            return nullptr;
        }
        const std::uint64_t needed =
            ZQXStrReplace(nullptr, 0, self->Text(), self->length, pattern, patternLength, replacement,
                          replacementLength);
        Buffer* created = needed > 1 ? Create(nullptr, needed - 1) : nullptr;
        if (created != nullptr) {
            const std::uint64_t result = ZQXStrReplace(created->Text(), created->capacity, self->Text(),
                                                       self->length, pattern, patternLength, replacement,
                                                       replacementLength);
            SetLength(created, result < created->capacity ? result : 0);
        }
        Release(self);
        return created;
    }

private:
    // Lengths whose block size cannot overflow.
    static constexpr std::uint64_t kLongest = (std::uint64_t{1} << 56) / sizeof(CharT);

    struct EmptyHolder {
        EmptyHolder() : buffer(Allocate(16)) {}
        ~EmptyHolder() { Release(buffer); }
        Buffer* buffer;
    };

    static std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; }

    static std::uint64_t LengthOf(const CharT* text, std::uint64_t length) {
        return text == nullptr ? 0 : (length == ZQX_NPOS ? ZQXStrLen(text) : length);
    }
    static std::uint64_t LengthOf(const OtherChar* text, std::uint64_t length) {
        return text == nullptr ? 0 : (length == ZQX_NPOS ? ZQXStrLen(text) : length);
    }

    static bool Contains(const Buffer* self, const CharT* text) {
        if (self == nullptr || text == nullptr) {
            return false;
        }
        const auto at = reinterpret_cast<std::uintptr_t>(text);
        const auto begin = reinterpret_cast<std::uintptr_t>(self->Text());
        return at >= begin && at < begin + self->capacity * sizeof(CharT);
    }

    static void SetLength(Buffer* self, std::uint64_t length) {
        self->length = length;
        self->Text()[length] = CharT(0);
    }

    static Buffer* Allocate(std::uint64_t capacity) {
        auto* self = static_cast<Buffer*>(Heap::Alloc(sizeof(Buffer) + capacity * sizeof(CharT)));
        if (self != nullptr) {
            self->refCount = 0;
            self->capacity = capacity;
            SetLength(self, 0);
        }
        return self;
    }

    // The capacity an unshared buffer grows to: doubling up to 32 KiB
    // characters, then steps of 64 Ki.
    static std::uint64_t GrownCapacity(std::uint64_t current, std::uint64_t wanted) {
        if (wanted >= 65536) {
            return RoundUp(wanted, 65536);
        }
        std::uint64_t capacity = current == 0 ? 1 : current;
        while (capacity < 32768 && capacity < wanted) {
            capacity *= 2;
        }
        return capacity < wanted ? 65536 : capacity;
    }

    // The capacity of a copy made for writing.
    static std::uint64_t CopyCapacity(std::uint64_t wanted) {
        if (wanted < 65536) {
            return RoundUp(wanted > 16 ? wanted : 16, 16);
        }
        return RoundUp(wanted, 65536);
    }

    // Expand without giving the buffer up: null, and the buffer untouched,
    // when the block cannot grow.
    static Buffer* TryGrow(Buffer* self, std::uint64_t wanted) {
        if (wanted > kLongest) {
            return nullptr;
        }
        if (self == nullptr) {
            return Allocate(RoundUp(wanted > 16 ? wanted : 16, 16));
        }
        if (self->capacity >= wanted) {
            return self;
        }
        const std::uint64_t capacity = GrownCapacity(self->capacity, wanted);
        auto* grown = static_cast<Buffer*>(Heap::Realloc(self, sizeof(Buffer) + capacity * sizeof(CharT)));
        if (grown != nullptr) {
            grown->capacity = capacity;
        }
        return grown;
    }

    // A new unshared buffer for a shared one; the shared one is not released.
    static Buffer* CopyOf(const Buffer* self, std::uint64_t wanted, bool keepText) {
        if (keepText && self->length + 1 > wanted) {
            wanted = self->length + 1;
        }
        if (wanted > kLongest) {
            return nullptr;
        }
        Buffer* copy = Allocate(CopyCapacity(wanted));
        if (copy != nullptr && keepText) {
            std::memcpy(copy->Text(), self->Text(), self->length * sizeof(CharT));
            SetLength(copy, self->length);
        }
        return copy;
    }

    static std::uint64_t FormatInto(CharT* out, std::uint64_t size, const CharT* format, va_list args) {
        va_list copy;
        va_copy(copy, args);
        const std::uint64_t result = ZQXStrFormatV(out, size, format, copy);
        va_end(copy);
        return result;
    }

    static std::uint64_t WrittenLength(Buffer* self, std::uint64_t result) {
        return result < self->capacity ? result : ZQXStrLen(self->Text());
    }

    // A new buffer holding the output, measured first.
    static Buffer* Formatted(const CharT* format, va_list args) {
        const std::uint64_t needed = FormatInto(nullptr, 0, format, args);
        Buffer* created = Create(nullptr, needed - 1);
        if (created != nullptr) {
            SetLength(created, WrittenLength(created, FormatInto(created->Text(), created->capacity, format, args)));
        }
        return created;
    }

    static std::uint64_t Convert(char* out, std::uint64_t size, const wchar_t* text, std::uint64_t length) {
        return ZQXStrEncodeUTF8(out, size, text, length);
    }
    static std::uint64_t Convert(wchar_t* out, std::uint64_t size, const char* text, std::uint64_t length) {
        return ZQXStrDecodeUTF8(out, size, text, length);
    }
};
