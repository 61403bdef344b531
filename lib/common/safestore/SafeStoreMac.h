#pragma once

#include "common/safestore/SafeStore.h"

#include <array>

namespace common {

// The secure store's storage form, from inside out: the map as one compact
// JSON object of string members in key order; AES-256-CBC with PKCS#7 padding
// under a key and vector derived by EVP_BytesToKey (SHA-1, 5 iterations) from
// the key material as pass phrase and the salt material folded into 8 bytes
// by exclusive or; standard Base64; the parameter "Encrypted". The same
// content always gives the same text.
class SafeStoreMac final : public SafeStore {
public:
    SafeStoreMac(IParams& params, const std::vector<std::uint8_t>& keyMaterial,
                 const std::vector<std::uint8_t>& saltMaterial);
    ~SafeStoreMac() override;
    SafeStoreMac(const SafeStoreMac&) = delete;
    SafeStoreMac& operator=(const SafeStoreMac&) = delete;

    // Any failure (no value, not Base64, wrong key, not a JSON object of
    // strings) reads as an empty map.
    std::map<std::string, std::string> loadStore() const override;
    bool saveStore(const std::map<std::string, std::string>& content) override;

private:
    bool crypt(bool encrypt, const std::string& input, std::string& output) const;

    IParams& _params;
    std::array<unsigned char, 32> _key{};
    std::array<unsigned char, 16> _iv{};
    bool _derived = false;
};

}  // namespace common
