/*
 * Decides from addresses alone which processes may talk to each other. Each address is first
 * reduced to its role, with a session suffix accepted for some roles only, and the pair of roles
 * is then looked up in a fixed table. An address that fits no role ends in Unknown, which the
 * table lookup refuses beforehand.
 */
#include "interprocess/RoleAddress.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace interprocess {
namespace {

using helper::ApplicationType;

// The roles launched in a user's login session, whose addresses may name it.
bool carriesSessionSuffix(const ApplicationType& role) {
    return role == ApplicationType::AttendedUi || role == ApplicationType::UnattendedUi ||
           role == ApplicationType::CustomerAttendedAppUi;
}

// The pairs of roles that talk, either way.
constexpr std::pair<ApplicationType, ApplicationType> kTalking[] = {
    {ApplicationType::Attended, ApplicationType::AttendedUi},
    {ApplicationType::Unattended, ApplicationType::UnattendedUi},
    {ApplicationType::CustomerAttendedApp, ApplicationType::CustomerAttendedAppUi},
    {ApplicationType::ProcessChecker, ApplicationType::Attended},
    {ApplicationType::ProcessChecker, ApplicationType::Unattended},
    {ApplicationType::ProcessChecker, ApplicationType::CustomerAttendedApp},
};

}  // namespace

// MAX is caught before the name lookup, and a null name becomes an empty string, which
// isAddressOfRole treats as matching nothing.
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
    // The shortest suffix is "-" and one digit: "AttendedUi" has 10 characters, so "AttendedUi-5"
    // with 12 passes and "AttendedUi-" with 11 does not.
    if (!carriesSessionSuffix(role) || address.size() < length + 2 || address.compare(0, length, name) != 0 ||
        address[length] != '-') {
        return false;
    }
    return std::all_of(address.begin() + static_cast<std::ptrdiff_t>(length) + 1, address.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

helper::ApplicationType roleOfAddress(const std::string& address) {
    // Tries the roles in the order of their values, so a new role is found here only if its value
    // lies from Attended up to, but not including, MAX.
    for (auto value = static_cast<std::int32_t>(helper::ApplicationType::Attended);
         value < static_cast<std::int32_t>(helper::ApplicationType::MAX); ++value) {
        const auto role = static_cast<helper::ApplicationType>(value);
        if (isAddressOfRole(address, role)) {
            return role;
        }
    }
    return helper::ApplicationType::Unknown;
}

bool mayTalkTo(const std::string& sender, const std::string& ownAddress) {
    const ApplicationType from = roleOfAddress(sender);
    const ApplicationType own = roleOfAddress(ownAddress);
    if (from == ApplicationType::Unknown || own == ApplicationType::Unknown || from == own) {
        return false;
    }
    // Each pair stands in the table once and is compared both ways round. "AttendedUi-501" and
    // "Attended" therefore match whichever of them is the sender, while "AttendedUi-501" and
    // "Unattended" match no pair.
    return std::any_of(std::begin(kTalking), std::end(kTalking), [&](const auto& pair) {
        return (pair.first == from && pair.second == own) || (pair.first == own && pair.second == from);
    });
}

}  // namespace interprocess
