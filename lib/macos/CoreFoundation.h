#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace macos {

// The string and number objects that Cocoa and Core Foundation hand to the
// program. A Cocoa string and a Core Foundation string are the same object;
// nil (NULL) is an empty pointer.

enum class StringEncoding { UTF8, UTF32LE };

class CFString;
using CFStringRef = std::shared_ptr<const CFString>;
using NSStringRef = CFStringRef;
using NSArrayRef = std::shared_ptr<std::vector<NSStringRef>>;

// An immutable text held, as on the platform, in UTF-16 code units; its length
// counts those units.
class CFString {
public:
    // Nothing (nil) for a null pointer or text that is not well-formed.
    static CFStringRef createWithUTF8(const char* text);
    static CFStringRef createWithBytes(const void* bytes, std::size_t length, StringEncoding encoding);

    explicit CFString(std::u16string units) : _units(std::move(units)) {}

    std::size_t length() const { return _units.size(); }
    // The most bytes `length` units can take in the encoding.
    static std::size_t maximumSizeForEncoding(std::size_t length, StringEncoding encoding);

    // The whole text with a terminating zero; false when it does not fit.
    bool getCString(char* buffer, std::size_t bufferSize, StringEncoding encoding) const;
    // Converts characters from the start while they fit into `maxBytes`;
    // returns how many units were converted and sets `usedBytes`.
    std::size_t getBytes(StringEncoding encoding, void* buffer, std::size_t maxBytes, std::size_t* usedBytes) const;

    std::string utf8String() const;
    std::string bytesUsingEncoding(StringEncoding encoding) const;

private:
    std::u16string _units;
};

enum class CFNumberType { SInt16, SInt32, SInt64, Float64, Short = SInt16, Int = SInt32 };

class CFNumber;
using CFNumberRef = std::shared_ptr<const CFNumber>;

class CFNumber {
public:
    static CFNumberRef create(std::int64_t value);
    static CFNumberRef create(double value);

    // Stores the value in the given type; false when the conversion loses
    // something (the stored value is then the cut one).
    bool getValue(CFNumberType type, void* value) const;

private:
    bool _isFloat = false;
    std::int64_t _integer = 0;
    double _float = 0;
};

}  // namespace macos
