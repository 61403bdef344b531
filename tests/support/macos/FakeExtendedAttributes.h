#pragma once

#include "macos/ExtendedAttributes.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Attributes held in memory. A test can make the size query or the read
// fail, or report a size that differs from the value (an attribute that
// changes between the two calls); every call is recorded.
class FakeExtendedAttributes final : public macos::IExtendedAttributes {
public:
    std::int64_t size(const std::string& path, const std::string& name) const override;
    std::int64_t read(const std::string& path, const std::string& name, char* buffer,
                      std::size_t capacity) const override;
    bool write(const std::string& path, const std::string& name, const std::string& value) override;
    bool remove(const std::string& path, const std::string& name) override;

    // Stored with a raw value (zero bytes and all).
    void set(const std::string& path, const std::string& name, const std::string& value);

    bool failSize = false;
    bool failRead = false;
    // When not negative, what size() reports instead of the value's size.
    std::int64_t reportedSize = -1;

    // "size path name", "read path name", "write path name", "remove path name".
    mutable std::vector<std::string> calls;

private:
    std::map<std::pair<std::string, std::string>, std::string> _values;
};

}  // namespace testsupport
