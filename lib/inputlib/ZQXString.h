#pragma once

// The in-house string: one pointer to a shared TZQXStringBuffer, narrow
// (UTF-8) or wide (32-bit characters). Copies share the buffer; a change
// copies a shared buffer first. A null buffer and a buffer of length 0 are
// both the empty string. A string object is not locked: one thread changes a
// given string at a time, while buffers shared across threads are safe.

#include "inputlib/ZQXStringBuffer.h"

#include <cstdarg>
#include <cstdint>
#include <type_traits>

template <typename CharT, typename Heap = CZQXMemHeap>
class TZQXString {
public:
    using Buffer = TZQXStringBuffer<CharT, Heap>;
    using OtherString = TZQXString<typename Buffer::OtherChar, Heap>;

    TZQXString() = default;
    // An empty text shares the empty buffer, a null text has no buffer.
    TZQXString(const CharT* text) : _buffer(TZQXString_from_PCXSTR(text)) {}  // NOLINT: converts like a text
    TZQXString(const CharT* text, std::uint64_t length) : _buffer(Buffer::Create(text, length)) {}
    TZQXString(const TZQXString& other) : _buffer(other._buffer) { Buffer::AddRef(_buffer); }
    TZQXString(TZQXString&& other) noexcept : _buffer(other._buffer) { other._buffer = nullptr; }
    ~TZQXString() { Buffer::Release(_buffer); }

    // Assignment, also from a temporary, goes by the buffer rules: an own
    // buffer with room keeps its block.
    TZQXString& operator=(const TZQXString& other) {
        _buffer = Buffer::Set(_buffer, other._buffer);
        return *this;
    }
    TZQXString& operator=(const CharT* text) {
        _buffer = Buffer::Set(_buffer, text, ZQX_NPOS);
        return *this;
    }

    void Set(const CharT* text, std::uint64_t length = ZQX_NPOS) { _buffer = Buffer::Set(_buffer, text, length); }
    void Cat(const CharT* text, std::uint64_t length = ZQX_NPOS) { _buffer = Buffer::Cat(_buffer, text, length); }
    void Cat(const TZQXString& other) { Cat(other.CStrSafe(), other.GetLength()); }

    void Format(const CharT* format, ...) {
        va_list args;
        va_start(args, format);
        FormatV(format, args);
        va_end(args);
    }
    void FormatV(const CharT* format, va_list args) { _buffer = Buffer::FormatV(_buffer, format, args); }
    void CatFormat(const CharT* format, ...) {
        va_list args;
        va_start(args, format);
        CatFormatV(format, args);
        va_end(args);
    }
    void CatFormatV(const CharT* format, va_list args) { _buffer = Buffer::CatFormatV(_buffer, format, args); }

    // This string becomes the other width's text converted.
    void SetUTF8(const OtherString& source) {
        if (source.GetLength() == 0) {
            Clear();
            return;
        }
        _buffer = Buffer::SetUTF8(_buffer, source.CStrSafe(), source.GetLength());
    }
    void SetANSI(const OtherString& source) { SetUTF8(source); }

    // Narrow only: every occurrence of the pattern replaced.
    void Replace(const TZQXString& pattern, const TZQXString& replacement) {
        if (_buffer != nullptr) {
            _buffer = Buffer::Replace(_buffer, pattern.CStrSafe(), pattern.GetLength(), replacement.CStrSafe(),
                                      replacement.GetLength());
        }
    }

    // Empty: cleared in place when the buffer is this string's own, else
    // given up.
    void Clear() {
        if (_buffer != nullptr && !Buffer::IsShared(_buffer)) {
            _buffer->length = 0;
            _buffer->Text()[0] = CharT(0);
            return;
        }
        Buffer::Release(_buffer);
        _buffer = nullptr;
    }

    const CharT* CStrSafe() const {
        static const CharT empty[1] = {CharT(0)};
        return _buffer == nullptr ? empty : _buffer->Text();
    }
    std::uint64_t GetLength() const { return _buffer == nullptr ? 0 : _buffer->length; }
    bool IsEmpty() const { return GetLength() == 0; }
    // The buffer itself, for those that look at its sharing and capacity.
    const Buffer* GetBuffer() const { return _buffer; }

private:
    static Buffer* TZQXString_from_PCXSTR(const CharT* text) {
        if (text == nullptr) {
            return nullptr;
        }
        if (text[0] == CharT(0)) {
            Buffer* empty = Buffer::SharedEmpty();
            Buffer::AddRef(empty);
            return empty;
        }
        return Buffer::Create(text, ZQX_NPOS);
    }

    Buffer* _buffer = nullptr;
};

using CZQXStringA = TZQXString<char, CZQXMemHeap>;
using CZQXStringW = TZQXString<wchar_t, CZQXMemHeap>;
