/*
 * Renders a hardware address as hexadecimal text and as a JSON string.
 */
#include "common/platform/SystemRecords.h"

#include "common/util/Hex.h"

namespace platform {

std::string MACAddress::toString() const {
    return conversion::StringToHex(bytes.data(), bytes.size(), false);
}

bool MACAddress::ToJSON(rapidjson::Value& value, persistence::JsonAllocator& allocator) const {
    const std::string text = toString();
    // Passing the allocator makes rapidjson copy the characters, which the value needs once text
    // is destroyed.
    value.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
    return true;
}

}  // namespace platform
