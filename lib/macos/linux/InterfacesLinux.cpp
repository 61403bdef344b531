/*
 * Gives the network interfaces' addresses through getifaddrs and their byte counters from
 * /proc/net/dev. The two lists are built independently and share only the interface name, by which
 * a caller can match them. Each gives nullopt when its source cannot be read.
 */
#include "macos/linux/FactFiles.h"
#include "macos/linux/LinuxSystemFacts.h"

#include <sstream>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace macos {

std::optional<std::vector<ISystemFacts::InterfaceAddress>> LinuxSystemFacts::interfaceAddresses() const {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::vector<InterfaceAddress> result;
    // The list has one entry per address, so an interface with several addresses appears several
    // times under the same name.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        InterfaceAddress address;
        address.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        address.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        const sockaddr* raw = entry->ifa_addr;
        if (raw == nullptr) {
            address.family = InterfaceAddress::Family::None;
        } else if (raw->sa_family == AF_PACKET) {
            // The link level, which a Mac calls AF_LINK.
            const auto* link = reinterpret_cast<const sockaddr_ll*>(raw);
            // The length comes from the kernel's record and is capped at the array's 8 bytes; an
            // Ethernet address uses 6.
            const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof(link->sll_addr));
            address.family = InterfaceAddress::Family::Link;
            address.address.assign(link->sll_addr, link->sll_addr + length);
        } else if (raw->sa_family == AF_INET) {
            const auto* inet = reinterpret_cast<const sockaddr_in*>(raw);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&inet->sin_addr.s_addr);
            address.family = InterfaceAddress::Family::IPv4;
            address.address.assign(bytes, bytes + 4);
        } else {
            // IPv6 lands here too: the entry is kept, but its address bytes stay empty.
            address.family = InterfaceAddress::Family::Other;
        }
        result.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return result;
}

std::optional<std::vector<ISystemFacts::InterfaceCounters>> LinuxSystemFacts::interfaceCounters() const {
    // Two header lines, then "name: rx_bytes rx_packets ... (8 receive
    // fields) tx_bytes ..." per interface of this network namespace.
    const auto lines = facts::readLines("/proc/net/dev");
    if (lines.size() < 2) {
        return std::nullopt;
    }
    std::vector<InterfaceCounters> interfaces;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // Reading starts after the colon because the first counter may follow it without a blank.
        std::istringstream in(lines[i].substr(colon + 1));
        std::uint64_t fields[9] = {};
        bool complete = true;
        for (auto& field : fields) {
            complete = complete && static_cast<bool>(in >> field);
        }
        if (complete) {
            // The line "eth0: 1000 10 0 0 0 0 0 0 2000" gives 1000 bytes received (field 0) and
            // 2000 sent (field 8). Names are padded on the left, hence the trim.
            interfaces.push_back(InterfaceCounters{facts::trim(lines[i].substr(0, colon)), fields[0], fields[8]});
        }
    }
    return interfaces;
}

}  // namespace macos
