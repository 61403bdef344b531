#include "interprocess/RoleAddress.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace interprocess {

bool isAddressOfRole(const std::string& address, const helper::ApplicationType& role) {
    if (role == helper::ApplicationType::MAX) {
        return false;
    }
    const char* name = helper::ToString(role);
    if (name == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(name);
    if (address == name) {
        return true;
    }
    if (address.size() < length + 2 || address.compare(0, length, name) != 0 || address[length] != '-') {
        return false;
    }
    return std::all_of(address.begin() + static_cast<std::ptrdiff_t>(length) + 1, address.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

helper::ApplicationType roleOfAddress(const std::string& address) {
    for (auto value = static_cast<std::int32_t>(helper::ApplicationType::Attended);
         value < static_cast<std::int32_t>(helper::ApplicationType::MAX); ++value) {
        const auto role = static_cast<helper::ApplicationType>(value);
        if (isAddressOfRole(address, role)) {
            return role;
        }
    }
    return helper::ApplicationType::Unknown;
}

}  // namespace interprocess
