#include "common/platform/CPUFeatures.h"

#include "common/platform/ExecuteCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Identification leaves as a test gives them; unknown leaves read as zeros.
struct ScriptedCpu {
    std::map<std::uint32_t, std::array<std::uint32_t, 4>> leaves;

    explicit ScriptedCpu(const char vendor[13]) {
        std::array<std::uint32_t, 4> zero{};
        std::memcpy(&zero[1], vendor, 4);      // EBX
        std::memcpy(&zero[3], vendor + 4, 4);  // EDX
        std::memcpy(&zero[2], vendor + 8, 4);  // ECX
        leaves[0] = zero;
    }

    platform::CPUFeatures::CpuIdFunction function() const {
        return [this](std::uint32_t leaf, std::uint32_t registers[4]) {
            const auto found = leaves.find(leaf);
            for (int i = 0; i < 4; ++i) {
                registers[i] = found == leaves.end() ? 0 : found->second[static_cast<std::size_t>(i)];
            }
        };
    }
};

TEST(CPUFeatures, CountsByVendorAndIdentification) {
    constexpr std::uint32_t legacyCmp = 1u << 1;  // ECX of 0x80000001
    constexpr std::uint32_t htt = 1u << 28;       // EDX of leaf 1
    const struct {
        const char* vendor;
        std::uint32_t highestExtended;
        std::uint32_t ecx80000008;
        std::uint32_t ecx80000001;
        std::uint32_t ebx1;
        std::uint32_t edx1;
        std::uint32_t logical;
        std::uint32_t cores;
    } cases[] = {
        {"GenuineIntel", 0x80000008, 0x07, 0, 0, 0, 16, 8},          // Intel: as the system says
        {"AuthenticAMD", 0x80000008, 0x0B, 0, 0, 0, 16, 12},         // NC + 1
        {"AuthenticAMD", 0x80000001, 0, 0, 0, 0, 1, 1},              // neither CMP nor HTT: one core
        {"AuthenticAMD", 0x80000001, 0, legacyCmp, 0x00060000, htt, 16, 6},  // logical count in EBX
        {"AuthenticAMD", 0x80000001, 0, legacyCmp, 0x00060000, 0, 16, 8},    // mixed: unchanged
        {"AuthenticAMD", 0x80000000, 0, 0, 0, 0, 16, 8},             // no extended leaves
        {"HygonGenuine", 0x80000008, 0x0B, 0, 0, 0, 16, 8},          // other vendors: unchanged
    };
    for (const auto& c : cases) {
        ScriptedCpu cpu(c.vendor);
        cpu.leaves[0x80000000] = {c.highestExtended, 0, 0, 0};
        cpu.leaves[0x80000008] = {0, 0, c.ecx80000008, 0};
        cpu.leaves[0x80000001] = {0, 0, c.ecx80000001, 0};
        cpu.leaves[1] = {0, c.ebx1, 0, c.edx1};
        const platform::CPUFeatures features(16, 8, cpu.function());
        EXPECT_EQ(features.logicalProcessorCount, c.logical) << c.vendor << " " << std::hex << c.highestExtended;
        EXPECT_EQ(features.coreCount, c.cores) << c.vendor << " " << std::hex << c.highestExtended;
    }
}

TEST(CPUFeatures, ThisMachinesVendorAndCounts) {
    std::uint32_t registers[4] = {};
    platform::cpuID(0, registers);
    char vendor[13] = {};
    std::memcpy(vendor, &registers[1], 4);
    std::memcpy(vendor + 4, &registers[3], 4);
    std::memcpy(vendor + 8, &registers[2], 4);
    EXPECT_NE(platform::ExecuteCommand("grep -m1 vendor_id /proc/cpuinfo").find(vendor), std::string::npos);

    // The count is of the online processors, as getconf tells them; nproc
    // would tell only those this process may run on (taskset, containers).
    const platform::CPUFeatures features;
    EXPECT_EQ(std::to_string(features.logicalProcessorCount) + "\n",
              platform::ExecuteCommand("getconf _NPROCESSORS_ONLN"));
}

}  // namespace
