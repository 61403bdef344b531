#pragma once

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/error.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace persistence {

// How deep arrays and objects may nest in JSON read from outside the
// process. RapidJSON's default reader follows the nesting on the call stack,
// and so do destroying, copying and printing the values it builds: a text
// nested a hundred thousand levels deep would overflow the stack. No file or
// message of the system comes near this depth.
inline constexpr unsigned kJsonDepthLimit = 512;

namespace detail {

// The nesting the recursive reader of the fast path follows on the call
// stack before it leaves a text to the iterative one.
inline constexpr unsigned kRecursiveDepthLimit = 64;

// A number's text as RapidJSON's reader hands it over with
// kParseNumbersAsStringsFlag, converted correctly rounded into the kind the
// reader itself would give (Int, Uint, Int64, Uint64 or Double). RapidJSON
// 1.1.0's own full-precision reading gives wrong values for a zero
// significand with a large exponent ("0e50").
struct Number {
    enum class Kind { Int, Uint, Int64, Uint64, Double, TooLarge };
    Kind kind = Kind::TooLarge;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0;
};
Number readNumber(const char* text, std::size_t length);

// Hands a reader's events on to a document, refusing an array or object
// beyond the depth limit and a number too large for a double, either of
// which ends the parse.
template <typename Document>
class BoundedHandler {
public:
    using Ch = typename Document::Ch;

    BoundedHandler(Document& document, unsigned depthLimit) : _document(document), _depthLimit(depthLimit) {}

    bool Null() { return _document.Null(); }
    bool Bool(bool value) { return _document.Bool(value); }
    bool Int(int value) { return _document.Int(value); }
    bool Uint(unsigned value) { return _document.Uint(value); }
    bool Int64(std::int64_t value) { return _document.Int64(value); }
    bool Uint64(std::uint64_t value) { return _document.Uint64(value); }
    // Only the fast path's reader converts numbers itself, and its doubles
    // are not always correctly rounded: such a text is left to the careful
    // reader, which hands every number over as its text.
    bool Double(double) { return false; }
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool) {
        const Number number = readNumber(text, length);
        switch (number.kind) {
            case Number::Kind::Int: return _document.Int(static_cast<int>(number.integer));
            case Number::Kind::Uint: return _document.Uint(static_cast<unsigned>(number.unsignedInteger));
            case Number::Kind::Int64: return _document.Int64(number.integer);
            case Number::Kind::Uint64: return _document.Uint64(number.unsignedInteger);
            case Number::Kind::Double: return _document.Double(number.real);
            case Number::Kind::TooLarge: break;
        }
        numberTooLarge = true;
        return false;
    }
    bool String(const Ch* text, rapidjson::SizeType length, bool copy) {
        return _document.String(text, length, copy);
    }
    bool Key(const Ch* text, rapidjson::SizeType length, bool copy) { return _document.Key(text, length, copy); }
    bool StartObject() { return enter() && _document.StartObject(); }
    bool EndObject(rapidjson::SizeType members) { return leave() && _document.EndObject(members); }
    bool StartArray() { return enter() && _document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return leave() && _document.EndArray(elements); }

    bool numberTooLarge = false;

private:
    bool enter() { return ++_depth <= _depthLimit; }
    bool leave() {
        --_depth;
        return true;
    }

    Document& _document;
    const unsigned _depthLimit;
    unsigned _depth = 0;
};

}  // namespace detail

namespace detail {

// Nearly every text is shallow, well formed and holds integers only: the
// recursive reader on the bytes themselves, converting integers as it goes
// (exactly), reads it faster, within a nesting that keeps the call stack
// small. A text it does not read (too deep for it, malformed, with a number
// that is no 64-bit integer, or opening with a byte-order mark's first byte,
// which the encoded stream takes care of) is read again the careful way, so
// its outcome and error are exactly those of the iterative reader.
template <typename Document, typename FastStream>
rapidjson::ParseResult parseJsonWith(Document& document, FastStream& fast, const char* text, std::size_t size,
                                     unsigned depthLimit) {
    using Encoding = typename Document::EncodingType;
    rapidjson::GenericReader<Encoding, Encoding, rapidjson::CrtAllocator> reader;
    rapidjson::ParseResult result;
    if (size == 0 || static_cast<unsigned char>(text[0]) != 0xEFu) {
        auto generate = [&](Document& target) {
            BoundedHandler<Document> handler(target, std::min(depthLimit, kRecursiveDepthLimit));
            result = reader.template Parse<rapidjson::kParseDefaultFlags>(fast, handler);
            return !result.IsError();
        };
        document.Populate(generate);
        if (!result.IsError()) {
            return result;
        }
    }
    rapidjson::MemoryStream memory(text, size);
    rapidjson::EncodedInputStream<Encoding, rapidjson::MemoryStream> stream(memory);
    auto generate = [&](Document& target) {
        BoundedHandler<Document> handler(target, depthLimit);
        result = reader.template Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(
            stream, handler);
        if (handler.numberTooLarge) {
            result.Set(rapidjson::kParseErrorNumberTooBig, result.Offset());
        }
        return !result.IsError();
    };
    document.Populate(generate);
    if (result.IsError()) {
        document.SetNull();
    }
    return result;
}

}  // namespace detail

// Parses `size` bytes of UTF-8 text into `document` as Document::Parse does
// with its default flags (strict JSON), but with RapidJSON's iterative
// reader, which keeps its state on the heap, with at most `depthLimit`
// levels of nesting (deeper text fails with kParseErrorTermination, which
// parseErrorText names), and with every number read at full precision, so a
// double written in its shortest form reads back as the same double. On any
// error the document is null. The outcome is the result, not the document's
// HasParseError(). Only a document whose allocator frees nothing value by
// value (a memory pool), and whose values are never walked recursively, may
// go without the limit.
template <typename Document>
rapidjson::ParseResult parseJson(Document& document, const char* text, std::size_t size,
                                 unsigned depthLimit = kJsonDepthLimit) {
    rapidjson::MemoryStream bytes(text, size);
    return detail::parseJsonWith(document, bytes, text, size, depthLimit);
}

// The same for a text that has a NUL at `size` (the one of a std::string),
// read a little faster.
template <typename Document>
rapidjson::ParseResult parseTerminatedJson(Document& document, const char* text, std::size_t size,
                                           unsigned depthLimit = kJsonDepthLimit) {
    rapidjson::GenericStringStream<typename Document::EncodingType> bytes(text);
    return detail::parseJsonWith(document, bytes, text, size, depthLimit);
}

// RapidJSON's English text for a parse error of parseJson, "The document
// nests arrays and objects too deeply." for one beyond the depth limit, and
// "Unknown error." for a code RapidJSON does not know.
const char* parseErrorText(rapidjson::ParseErrorCode code);

}  // namespace persistence
