// The sender's kept frame: whatever place it picks in its buffer, the bytes
// are those of the frame, frame after frame, as sizes grow and shrink.
#include "interprocess/datalink/Frame.h"
#include "interprocess/datalink/OutgoingFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace interprocess {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(OutgoingFrame, HoldsTheFrameBytesWhereverItPlacesThemAndKeepsLargePayloadsOffTheirSource) {
    const std::string from = "AttendedUi";
    const std::string to = "Attended";
    // Sizes that grow past the buffer, shrink, and leave the payload out;
    // each payload a vector of its own, so its address differs.
    const std::vector<std::size_t> sizes = {100, 0, 16329, 1, 4096, 70000, 3, 0, 20000};
    OutgoingFrame outgoing;
    std::int64_t id = 0;
    for (const std::size_t size : sizes) {
        Bytes payload(size);
        for (std::size_t i = 0; i < size; ++i) {
            payload[i] = static_cast<std::uint8_t>(i * 7 + size);
        }
        ++id;
        const FrameFields fields{from, to, id % 2 == 0, id, id % 3 == 0, true, payload};
        outgoing.pack(fields);
        const Bytes expected = packFrame(Frame{from, to, id % 2 == 0, id, id % 3 == 0, true, payload});
        ASSERT_EQ(Bytes(outgoing.data(), outgoing.data() + outgoing.size()), expected) << size;
        if (size > 0) {
            const auto source = reinterpret_cast<std::uintptr_t>(payload.data());
            const auto landed = reinterpret_cast<std::uintptr_t>(outgoing.data() + payloadOffset(fields));
            EXPECT_EQ((landed - source) % 4096, 2048u) << size;
        }
    }
}

}  // namespace
}  // namespace interprocess
