/*
 * Keeps attribute values in a map keyed by path and name, shared by the calls under test and by
 * the test's own set(). Queries and reads look up the same entry but have separate failure
 * switches, so one can succeed where the other fails.
 */
#include "support/macos/FakeExtendedAttributes.h"

namespace testsupport {

std::int64_t FakeExtendedAttributes::size(const std::string& path, const std::string& name) const {
    calls.push_back("size " + path + " " + name);
    const auto found = _values.find({path, name});
    if (failSize || found == _values.end()) {
        return -1;
    }
    // Zero counts as an override too. With reportedSize 10 and a 4-byte value this returns 10,
    // while read() still returns 4.
    return reportedSize >= 0 ? reportedSize : static_cast<std::int64_t>(found->second.size());
}

std::int64_t FakeExtendedAttributes::read(const std::string& path, const std::string& name, char* buffer,
                                          std::size_t capacity) const {
    calls.push_back("read " + path + " " + name);
    const auto found = _values.find({path, name});
    // A value too big for the buffer fails whole instead of being cut short: 5 bytes into a
    // capacity of 4 give -1 and leave the buffer untouched.
    if (failRead || found == _values.end() || found->second.size() > capacity) {
        return -1;
    }
    found->second.copy(buffer, found->second.size());
    return static_cast<std::int64_t>(found->second.size());
}

bool FakeExtendedAttributes::write(const std::string& path, const std::string& name, const std::string& value) {
    calls.push_back("write " + path + " " + name);
    _values[{path, name}] = value;
    return true;
}

bool FakeExtendedAttributes::remove(const std::string& path, const std::string& name) {
    calls.push_back("remove " + path + " " + name);
    _values.erase({path, name});
    return true;
}

void FakeExtendedAttributes::set(const std::string& path, const std::string& name, const std::string& value) {
    _values[{path, name}] = value;
}

}  // namespace testsupport
