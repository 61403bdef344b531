#include "common/platform/SystemRecords.h"

#include "common/util/Hex.h"

namespace platform {

std::string MACAddress::toString() const {
    return conversion::StringToHex(bytes.data(), bytes.size(), false);
}

}  // namespace platform
