// The display list as the console reads it: fields by their defaults, the
// all-displays entry apart, the primary display and the selection as the
// console's signed ids.
#include "rc/monitor/MonitorInfo.h"

#include "common/util/Base64.h"
#include "rcprotocol/AppletToConsole_generated.h"

#include <gtest/gtest.h>

namespace {

namespace channel = QuillonProtocol::Channels::AppletToConsole;

// The list points into the bytes, so the two travel together. Moving the struct keeps the vector's
// buffer and the pointer valid; a copy would leave the pointer aimed at the original's bytes.
struct Decoded {
    std::vector<std::uint8_t> bytes;
    const QuillonProtocol::RemoteControl::RemoteEvents::MonitorList* list = nullptr;
};

Decoded decode(const rc::MonitorInfo& info) {
    Decoded decoded;
    decoded.bytes = common::util::base64Decode(info.getAsFlatBufferBase64String());
    // The buffer is verified before anything is read from it, because the accessors follow the
    // offsets they find without checking them.
    flatbuffers::Verifier verifier(decoded.bytes.data(), decoded.bytes.size());
    EXPECT_TRUE(channel::VerifyMessageBuffer(verifier));
    const auto* message = channel::GetMessage(decoded.bytes.data());
    EXPECT_EQ(message->payload_type(), channel::Payload::QuillonProtocol_RemoteControl_RemoteEvents_MonitorList);
    decoded.list = message->payload_as_QuillonProtocol_RemoteControl_RemoteEvents_MonitorList();
    return decoded;
}

TEST(MonitorList, TwoDisplaysAndTheEntryForAll) {
    rc::MonitorInfo info;
    EXPECT_TRUE(info.addMonitorInfo(rc::Monitor(0, "Built-in", {0, 0, 1440, 900}, true, false)));
    // The length 12 counts the 4 letters of "Side", the NUL and the 7 letters after it. Without
    // the length the string would already end at the NUL and the cut would go untested.
    EXPECT_TRUE(info.addMonitorInfo(rc::Monitor(1, std::string("Side\0ignored", 12), {1440, -200, 3360, 880}, false,
                                                false)));
    EXPECT_TRUE(info.addMonitorInfo(rc::Monitor(2, "", {0, -200, 3360, 900}, false, true)));
    // This id stands for no display in the list's own terms, so the entry is refused and the size
    // below stays 3.
    EXPECT_FALSE(info.addMonitorInfo(rc::Monitor(0xFFFFFFFF, "none", {}, false, false)));
    EXPECT_EQ(info.monitors().size(), 3u);
    info.setSelectedMonitorId(1);

    const auto decoded = decode(info);
    ASSERT_NE(decoded.list, nullptr);
    // Three entries went in, but the one marked as all displays travels in a field of its own,
    // which leaves two here.
    ASSERT_EQ(decoded.list->monitors()->size(), 2u);
    const auto* first = decoded.list->monitors()->Get(0);
    EXPECT_EQ(first->id(), 0);
    EXPECT_EQ(first->name()->str(), "Built-in");
    EXPECT_EQ(first->rect()->right(), 1440);
    const auto* second = decoded.list->monitors()->Get(1);
    EXPECT_EQ(second->name()->str(), "Side") << "cut at the NUL";
    EXPECT_EQ(second->rect()->top(), -200);
    ASSERT_NE(decoded.list->allMonitors(), nullptr);
    EXPECT_EQ(decoded.list->allMonitors()->id(), 2);
    EXPECT_EQ(decoded.list->allMonitors()->rect()->right(), 3360);
    EXPECT_EQ(decoded.list->primaryMonitorId(), 0);
    EXPECT_EQ(decoded.list->selectedMonitorId(), 1);
    // A field at its default is not stored.
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(first);
    // Id 0 equals the field's default and is left out of the buffer, yet reading it above still
    // gave 0. The name has no such default, so it is present.
    EXPECT_FALSE(table->CheckField(QuillonProtocol::RemoteControl::RemoteEvents::Monitor::VT_ID));
    EXPECT_TRUE(table->CheckField(QuillonProtocol::RemoteControl::RemoteEvents::Monitor::VT_NAME));
}

TEST(MonitorList, EmptyOrAllDisplaysOnly) {
    rc::MonitorInfo empty;
    auto decoded = decode(empty);
    ASSERT_NE(decoded.list, nullptr);
    // With no displays the list is present and empty, while the all-displays entry is null; a
    // reader has to treat the two differently.
    EXPECT_EQ(decoded.list->monitors()->size(), 0u);
    EXPECT_EQ(decoded.list->allMonitors(), nullptr);
    EXPECT_EQ(decoded.list->primaryMonitorId(), -1);
    EXPECT_EQ(decoded.list->selectedMonitorId(), -1) << "0xFFFFFFFF is -1";

    rc::MonitorInfo allOnly;
    // The entry is marked both as primary and as all displays, to see which mark wins.
    allOnly.addMonitorInfo(rc::Monitor(1, "", {0, 0, 800, 600}, true, true));
    decoded = decode(allOnly);
    EXPECT_EQ(decoded.list->monitors()->size(), 0u);
    ASSERT_NE(decoded.list->allMonitors(), nullptr);
    EXPECT_EQ(decoded.list->primaryMonitorId(), -1) << "the all-displays entry is never the primary";
}

}  // namespace
