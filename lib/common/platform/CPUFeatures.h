#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace platform {

// Executes the processor's identification instruction for the leaf (no
// sub-leaf) and stores EAX, EBX, ECX and EDX in this order.
void cpuID(std::uint32_t leaf, std::uint32_t registers[4]);

// The processor counts that the processor record reports. The system's
// hardware-thread and core counts, corrected for AMD processors whose
// identification tells the core count otherwise.
class CPUFeatures {
public:
    using CpuIdFunction = std::function<void(std::uint32_t leaf, std::uint32_t registers[4])>;

    CPUFeatures();
    // The system's counts and the identification instruction, given.
    CPUFeatures(std::uint32_t logicalProcessorCount, std::uint32_t coreCount, const CpuIdFunction& cpuid);

    std::uint32_t logicalProcessorCount;
    std::uint32_t coreCount;
};

}  // namespace platform
