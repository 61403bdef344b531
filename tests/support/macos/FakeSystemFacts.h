/*
 * Supplies system facts from values the test assigns directly, with no setters between. The two
 * sysctl queries look up a name in their own map, while the remaining queries hand back one member
 * through a shared counting helper. Both routes add to the same call counts, so a test can tell
 * how often a fact was fetched, for example to see whether the code under test caches it.
 */
#pragma once

#include "macos/SystemFacts.h"

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// System facts scripted by the test: every query answers from the public
// members (nullopt or empty: "not read") and is counted by its name.
class FakeSystemFacts final : public macos::ISystemFacts {
public:
    std::map<std::string, std::string> strings;      // sysctl name -> bytes as sysctl gives them
    std::map<std::string, std::int64_t> integers;    // sysctl name -> value
    std::optional<TimeValue> boot;
    std::optional<VmStatistics> vm;
    std::optional<CpuLoad> cpu;
    std::optional<std::vector<ProcessSample>> processTable;
    std::optional<std::vector<InterfaceAddress>> addresses;
    std::optional<std::vector<InterfaceCounters>> counters;
    std::optional<std::vector<MountedVolume>> volumes;
    // These facts have no separate unread state: a test that leaves one unset hands out an empty
    // string.
    std::string osName;
    std::string osVersion;
    std::string bootRom;
    std::string hostName;
    std::string locale;

    // How often each query was made, by the query's name.
    mutable std::map<std::string, int> calls;

    std::optional<std::string> sysctlString(const std::string& name) const override {
        // Counts the query, not the sysctl name: asking for two different names once each makes
        // this 2.
        ++calls["sysctlString"];
        const auto found = strings.find(name);
        // An unknown name gives nullopt, whereas a name mapped to an empty string gives that empty
        // string. The explicit optional is needed because a plain string and nullopt share no
        // common type for the conditional.
        return found == strings.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::optional<std::int64_t> sysctlInteger(const std::string& name) const override {
        ++calls["sysctlInteger"];
        const auto found = integers.find(name);
        // A stored 0 is returned as a value, distinct from the nullopt of an unknown name.
        return found == integers.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
    }
    std::optional<TimeValue> bootTime() const override { return count("bootTime", boot); }
    std::optional<VmStatistics> vmStatistics() const override { return count("vmStatistics", vm); }
    std::optional<CpuLoad> cpuLoad() const override { return count("cpuLoad", cpu); }
    std::optional<std::vector<ProcessSample>> processes() const override { return count("processes", processTable); }
    std::optional<std::vector<InterfaceAddress>> interfaceAddresses() const override {
        return count("interfaceAddresses", addresses);
    }
    std::optional<std::vector<InterfaceCounters>> interfaceCounters() const override {
        return count("interfaceCounters", counters);
    }
    std::optional<std::vector<MountedVolume>> mountedVolumes() const override { return count("mountedVolumes", volumes); }
    std::string operatingSystemName() const override { return count("operatingSystemName", osName); }
    std::string operatingSystemVersionString() const override {
        return count("operatingSystemVersionString", osVersion);
    }
    std::string bootRomVersion() const override { return count("bootRomVersion", bootRom); }
    std::string localizedHostName() const override { return count("localizedHostName", hostName); }
    std::string localeIdentifier() const override { return count("localeIdentifier", locale); }

private:
    // Works for the optional and the plain string members alike. It returns a reference to the
    // member, and the calling override copies it into its own result, so the caller cannot alter
    // the script through it. The query text becomes the key in calls, so it has to match the name
    // a test looks up.
    template <typename T>
    const T& count(const char* query, const T& answer) const {
        ++calls[query];
        return answer;
    }
};

// A link-level interface entry with a 6-byte hardware address.
inline macos::ISystemFacts::InterfaceAddress linkAddress(const std::string& name, std::vector<std::uint8_t> bytes,
                                                         bool loopback = false) {
    // Loopback is given by the caller here, since it is not derived from the hardware address.
    return {name, loopback, macos::ISystemFacts::InterfaceAddress::Family::Link, std::move(bytes)};
}

inline macos::ISystemFacts::InterfaceAddress ipv4Address(const std::string& name, std::uint8_t a, std::uint8_t b,
                                                         std::uint8_t c, std::uint8_t d) {
    return {name, a == 127, macos::ISystemFacts::InterfaceAddress::Family::IPv4, {a, b, c, d}};
}

}  // namespace testsupport
