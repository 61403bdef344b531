#pragma once

#include <cstdint>
#include <string>

namespace common::util {

// The alphabet of every nano id: digits, then lower case, then upper case.
extern const char nanoIdAlphabet[];

// A random RFC 4122 version-4 GUID in its 36-character lower-case form.
// Throws Boost.Uuid's entropy error when the random device cannot be read.
std::string generateGuid();

// `size` characters drawn uniformly from `alphabet` (which must not be empty)
// with the random device. Throws when the device cannot be read.
std::string generateNanoId(unsigned size, const char* alphabet);

// A number from min to max, both included; min must not exceed max.
std::int32_t generateRandomNumber(std::int32_t min, std::int32_t max);

}  // namespace common::util
