#pragma once

#include "common/params/IParams.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace common {

// A string key-value map kept encrypted as the single parameter "Encrypted"
// of another parameter source (the process's stack, which writes it into the
// role's parameter file). Itself a parameter source; keys match exactly.
// Nothing is kept in memory between calls.
class ISafeStore : public IParams {
public:
    // The store over `params`, which must outlive it. The key material is the
    // text of "HostId", the salt material that of "Salt"; content written
    // with other material reads as empty.
    static std::unique_ptr<ISafeStore> create(IParams& params, const std::vector<std::uint8_t>& keyMaterial,
                                              const std::vector<std::uint8_t>& saltMaterial);

    // Replaces the content with an empty map.
    virtual void clear() = 0;
    // The decrypted content; empty when there is none or it cannot be read.
    virtual std::map<std::string, std::string> loadStore() const = 0;
    // Encrypts the content and stores it; false when the parameters refuse it.
    virtual bool saveStore(const std::map<std::string, std::string>& content) = 0;
};

}  // namespace common
