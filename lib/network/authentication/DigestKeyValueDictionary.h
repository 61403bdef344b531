#pragma once

#include <map>
#include <string>

namespace network {

// The parameter list of a Digest challenge: key=value or key="value" pairs
// separated by commas. Keys and values keep their letter case; of a key
// given twice the first value counts. Quoted values are taken as they stand
// (commas and blanks included), unquoted ones without surrounding blanks.
class DigestKeyValueDictionary {
public:
    static std::map<std::string, std::string> ParseString(const std::string& text);
};

}  // namespace network
