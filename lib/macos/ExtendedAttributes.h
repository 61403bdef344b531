#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace macos {

// Named extended attributes of a file or folder, as the application bundle
// carries its launch parameters in one. Names are given as on the Mac
// ("com.kelvoro.quillon"); the implementation maps them to what the file
// system offers.
class IExtendedAttributes {
public:
    // The platform's attributes (see ExtendedAttributesLinux.cpp for where
    // they live).
    static std::unique_ptr<IExtendedAttributes> create();

    virtual ~IExtendedAttributes() = default;

    // The size in bytes of the attribute's value; -1 when the path or the
    // attribute is missing or cannot be read.
    virtual std::int64_t size(const std::string& path, const std::string& name) const = 0;
    // Copies at most `capacity` bytes of the value into `buffer` and returns
    // how many it copied; -1 when the attribute cannot be read or does not
    // fit.
    virtual std::int64_t read(const std::string& path, const std::string& name, char* buffer,
                              std::size_t capacity) const = 0;
    // Creates or replaces the attribute.
    virtual bool write(const std::string& path, const std::string& name,
                       const std::string& value) = 0;
    // Removes the attribute; true also when it was not there.
    virtual bool remove(const std::string& path, const std::string& name) = 0;
};

}  // namespace macos
