#include "interprocess/RoleAddress.h"

#include <algorithm>
#include <cctype>

namespace interprocess {

std::string addressOf(const helper::ApplicationType& role) {
    const char* name = role == helper::ApplicationType::MAX ? nullptr : helper::ToString(role);
    return name != nullptr ? name : std::string();
}

bool isAddressOfRole(const std::string& address, const helper::ApplicationType& role) {
    const std::string name = addressOf(role);
    if (name.empty()) {
        return false;
    }
    const std::size_t length = name.size();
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
