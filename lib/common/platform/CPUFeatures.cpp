/*
 * Starts from the given logical and core counts and lets the CPUID leaves override them on AMD
 * processors; for another vendor the counts stay as given. The instruction comes in as a function,
 * so the constructor decides on whatever register values that function stores.
 */
#include "common/platform/CPUFeatures.h"

#include <boost/thread/thread.hpp>

#include <cpuid.h>

#include <string>

namespace platform {

void cpuID(std::uint32_t leaf, std::uint32_t registers[4]) {
    __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
}

CPUFeatures::CPUFeatures()
    : CPUFeatures(boost::thread::hardware_concurrency(), boost::thread::physical_concurrency(), cpuID) {}

CPUFeatures::CPUFeatures(std::uint32_t logical, std::uint32_t cores, const CpuIdFunction& cpuid)
    : logicalProcessorCount(logical), coreCount(cores) {
    std::uint32_t regs[4] = {};
    cpuid(0, regs);
    std::string vendor;
    // Leaf 0 spells the vendor in the order EBX, EDX, ECX, lowest byte first; plain register order
    // would scramble the name and the comparison below would fail.
    for (const std::uint32_t word : {regs[1], regs[3], regs[2]}) {
        for (int shift = 0; shift < 32; shift += 8) {
            vendor += static_cast<char>((word >> shift) & 0xFF);
        }
    }
    cpuid(0x80000000, regs);
    const std::uint32_t highestExtended = regs[0];
    if (vendor != "AuthenticAMD") {
        return;
    }
    if (highestExtended >= 0x80000008) {
        cpuid(0x80000008, regs);
        // The low byte of ECX holds the count less one: 7 gives 8.
        coreCount = (regs[2] & 0xFF) + 1;
        return;
    }
    if (highestExtended >= 0x80000001) {
        cpuid(0x80000001, regs);
        const bool legacyCmp = (regs[2] & (1u << 1)) != 0;
        std::uint32_t leaf1[4] = {};
        cpuid(1, leaf1);
        const bool hyperThreading = (leaf1[3] & (1u << 28)) != 0;
        // With neither flag there is one core. With both, bits 16 to 23 of EBX give the count:
        // 0x00020800 gives 2. One flag alone leaves the counts as given.
        if (!legacyCmp && !hyperThreading) {
            logicalProcessorCount = 1;
            coreCount = 1;
        } else if (legacyCmp && hyperThreading) {
            coreCount = (leaf1[1] >> 16) & 0xFF;
        }
    }
}

}  // namespace platform
