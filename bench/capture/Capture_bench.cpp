// Screen capture's two costs, each beside memcpy of the same bytes in the
// same run: reading a 1080p monitor of a virtual X display (Xvfb, started
// here) with XShm, in frames per second; and composing one to three 1080p
// displays with the surface mixer, in time per composed frame (one display
// delivers, every display is composed, as the capture queue does it), with
// the bytes the mixer copies and the allocations of the whole frame after
// warm-up (the mixer's buffer growths, and every operator new, the media
// library's frame copy included). The reference copies what composing must
// copy: the mixer's bytes and the media library's copy of the composed frame
// (its frame holds a copy of the pixels it is made from).
#include "benchsupport/Xvfb.h"
#include "macos/DisplayStream.h"
#include "macos/XDisplay.h"
#include "rc/capture/SurfaceMixer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    ++allocations;
    if (void* memory = std::aligned_alloc(static_cast<std::size_t>(alignment),
                                          (size + static_cast<std::size_t>(alignment) - 1) &
                                              ~(static_cast<std::size_t>(alignment) - 1))) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kWidth = 1920;
constexpr std::size_t kHeight = 1080;
constexpr std::size_t kFrameBytes = kWidth * kHeight * 4;
constexpr auto kMeasure = std::chrono::seconds(2);

// Runs `step` for the measuring time; returns the steps per second.
template <typename Step>
double perSecond(Step&& step) {
    std::uint64_t steps = 0;
    const auto start = Clock::now();
    auto now = start;
    while (now - start < kMeasure) {
        step();
        ++steps;
        now = Clock::now();
    }
    return static_cast<double>(steps) / std::chrono::duration<double>(now - start).count();
}

void benchXShm() {
    benchsupport::Xvfb xvfb(kWidth, kHeight);
    std::string problem;
    const auto display = xvfb.name().empty() ? std::nullopt : macos::openXDisplay(xvfb.name(), &problem);
    if (!display) {
        std::printf("XShm capture: no virtual X display (%s)\n", xvfb.name().empty() ? "Xvfb did not start"
                                                                                    : problem.c_str());
        return;
    }
    const auto& monitor = display->configuration.displays.front();
    macos::Surface surface(static_cast<std::size_t>(monitor.bounds.width),
                           static_cast<std::size_t>(monitor.bounds.height),
                           static_cast<std::size_t>(monitor.bounds.width) * 4);
    std::uint64_t frame = 0;
    bool failed = false;
    const double captured = perSecond([&] { failed |= !display->source->capture(monitor.id, frame++, surface); });
    std::vector<std::uint8_t> from(surface.bytesPerRow() * surface.height(), 0x5a);
    std::vector<std::uint8_t> to(from.size());
    const double copied = perSecond([&] {
        std::memcpy(to.data(), from.data(), from.size());
        asm volatile("" : : "r"(to.data()) : "memory");
    });
    std::printf("XShm capture of a %zux%zu monitor: %8.1f frames/s%s   (memcpy of the same %zu bytes: %8.1f/s)\n",
                surface.width(), surface.height(), captured, failed ? " (some captures failed)" : "", from.size(),
                copied);
}

void benchMixer(unsigned displays) {
    std::vector<std::shared_ptr<macos::Surface>> surfaces;
    std::vector<unsigned int> ids;
    for (unsigned i = 0; i < displays; ++i) {
        surfaces.push_back(std::make_shared<macos::Surface>(kWidth, kHeight, kWidth * 4));
        std::memset(surfaces.back()->baseAddress(), static_cast<int>(0x20 + i), kFrameBytes);
        ids.push_back(i + 1);
    }
    rc::SurfaceMixer mixer;
    unsigned next = 0;
    std::uint64_t frameBytes = 0;
    const auto compose = [&] {
        mixer.FrameAvailable(ids[next], surfaces[next]);
        next = (next + 1) % displays;
        const zqxmedialib::IVideoFrame* frame = mixer.GetFrame(ids);
        frameBytes += frame != nullptr ? frame->Size() : 0;
        delete frame;
    };
    // Warm-up: every display has delivered and the buffers have their size.
    for (unsigned i = 0; i < displays * 2; ++i) {
        compose();
    }
    const std::uint64_t bytesBefore = mixer.bytesCopied();
    const std::uint64_t frameBytesBefore = frameBytes;
    const std::uint64_t growthsBefore = mixer.bufferGrowths();
    const std::uint64_t allocationsBefore = allocations.load();
    std::uint64_t frames = 0;
    const double rate = perSecond([&] {
        compose();
        ++frames;
    });
    const double bytesPerFrame = static_cast<double>(mixer.bytesCopied() - bytesBefore) / static_cast<double>(frames);
    const double frameBytesPerFrame = static_cast<double>(frameBytes - frameBytesBefore) / static_cast<double>(frames);
    const double allocationsPerFrame =
        static_cast<double>(allocations.load() - allocationsBefore) / static_cast<double>(frames);
    const std::uint64_t growths = mixer.bufferGrowths() - growthsBefore;

    std::vector<std::uint8_t> from(static_cast<std::size_t>(bytesPerFrame + frameBytesPerFrame), 0x5a);
    std::vector<std::uint8_t> to(from.size());
    const double copies = perSecond([&] {
        std::memcpy(to.data(), from.data(), from.size());
        asm volatile("" : : "r"(to.data()) : "memory");
    });
    std::printf(
        "composing %u x 1080p: %7.3f ms per frame, %5.1f MB copied by the mixer and %5.1f MB into the media frame, "
        "%u buffer growths, %.1f allocations per frame after warm-up   (memcpy of the same bytes: %7.3f ms; "
        "ratio %.2f, goal: at most 1.5)\n",
        displays, 1000.0 / rate, bytesPerFrame / 1e6, frameBytesPerFrame / 1e6, static_cast<unsigned>(growths),
        allocationsPerFrame, 1000.0 / copies, copies / rate);
}

}  // namespace

int main() {
    benchXShm();
    for (unsigned displays = 1; displays <= 3; ++displays) {
        benchMixer(displays);
    }
    return 0;
}
