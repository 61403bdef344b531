/*
 * Checks readBackendMessage(), which takes a byte buffer and a logger and gives back the
 * FlatBuffers message in it, or null. backendMessage() builds the buffers, and
 * acceptedWithMissedEvents() builds the richest one, which later tests cut short or damage.
 * readAll() flattens an accepted message into one text, so a single comparison shows that its
 * session id and events came through. The fixture captures the log, and a test that looks at it
 * stops the capture first. layoutOf() and writeWord() aim damage at chosen words, while the last
 * test damages byte after byte.
 */
#include "service/session/protocol/BackendMessageReader.h"

#include "common/logging/ILogger.h"

#include "support/LogCount.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace channel = QuillonProtocol::Channels::BackendToApplet;
namespace sessionevents = QuillonProtocol::Session::SessionEvents;
namespace customercommands = QuillonProtocol::Customer::CustomerCommands;
namespace filebrowser = QuillonProtocol::FileTransfer::FileBrowserCommands;
using Bytes = std::vector<std::uint8_t>;
using Level = common::ILogger::Level;
using quillon::service::readBackendMessage;

// A backend message built here with the generated builder: make() writes the
// payload and names its member.
using MakePayload = std::function<std::pair<channel::Payload, flatbuffers::Offset<void>>(
    flatbuffers::FlatBufferBuilder&)>;

Bytes backendMessage(const MakePayload& make) {
    flatbuffers::FlatBufferBuilder builder(256);
    // The payload has to be complete before CreateMessage() starts the root table, because
    // FlatBuffers cannot build one table inside another.
    const auto [member, payload] = make(builder);
    builder.Finish(channel::CreateMessage(builder, member, payload));
    // The bytes are copied out because the builder owns its memory and frees it on return.
    return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

// Accepted with two missed events: a rich message whose every part the
// verifier has to reach.
Bytes acceptedWithMissedEvents() {
    return backendMessage([](flatbuffers::FlatBufferBuilder& b) {
        const auto pickedUp = sessionevents::CreatePickedUpDirect(b, "Ben");
        const auto chat = sessionevents::CreateChatMessageReceivedDirect(
            b, sessionevents::MessageSource::Technician, "Hello, I'm Ben");
        // The strings and event tables exist before the list does, since the list stores only
        // offsets to them. The ids and times, "ev-1" at 5 and "ev-2" at 9, come back in the text
        // that readAll() makes.
        const std::vector<flatbuffers::Offset<sessionevents::SessionEventPayload>> missed = {
            sessionevents::CreateSessionEventPayloadDirect(b, "ev-1", 5, "S-1", sessionevents::SessionEvent::PickedUp,
                                                           pickedUp.Union()),
            sessionevents::CreateSessionEventPayloadDirect(
                b, "ev-2", 9, "S-1", sessionevents::SessionEvent::ChatMessageReceived, chat.Union()),
        };
        return std::make_pair(channel::Payload::ConnectToSessionAccepted,
                              channel::CreateConnectToSessionAcceptedDirect(b, "S-1", &missed).Union());
    });
}

// Reads every field of the accepted message that a reader would.
std::string readAll(const channel::Message& message) {
    // The message must hold an accepted payload: for another member this gives null, and the next
    // line dereferences it.
    const auto* accepted = message.payload_as_ConnectToSessionAccepted();
    std::string text = accepted->sessionId() ? accepted->sessionId()->str() : "";
    if (accepted->missedEvents()) {
        for (const auto* event : *accepted->missedEvents()) {
            // Id and time follow each other without a separator, so "ev-1" at time 5 and the
            // technician "Ben" give "|ev-15Ben".
            text += "|" + (event->id() ? event->id()->str() : "") + std::to_string(event->time());
            if (const auto* pickedUp = event->event_as_PickedUp()) {
                // Texts are optional fields in a FlatBuffers table, so an absent one counts as
                // empty.
                text += pickedUp->technicianName() ? pickedUp->technicianName()->str() : "";
            } else if (const auto* chat = event->event_as_ChatMessageReceived()) {
                text += chat->message() ? chat->message()->str() : "";
            }
        }
    }
    return text;
}

class BackendMessageReaderTest : public testing::Test {
protected:
    // Declared before the logger, so the capture exists when the logger is created and outlives
    // it.
    testsupport::LogCapture capture;
    std::unique_ptr<common::ILogger> logger = common::ILogger::create("SessionController");
};

TEST_F(BackendMessageReaderTest, EveryMemberWithItsTableIsReadAndNamedExceptHeartbeats) {
    struct Case {
        channel::Payload member;
        const char* name;  // empty: not logged
        MakePayload make;
    };
    // The accepted message is not in this table, as it is read on its own before the loop. Inside
    // each entry the inner table is built before the one that wraps it.
    const std::vector<Case> cases = {
        {channel::Payload::Heartbeat, "",
         [](auto& b) { return std::make_pair(channel::Payload::Heartbeat, channel::CreateHeartbeat(b).Union()); }},
        {channel::Payload::ConnectToSessionRejected, "ConnectToSessionRejected",
         [](auto& b) {
             return std::make_pair(channel::Payload::ConnectToSessionRejected,
                                   channel::CreateConnectToSessionRejected(b).Union());
         }},
        {channel::Payload::QuillonProtocol_Session_SessionEvents_SessionEventPayload,
         "QuillonProtocol_Session_SessionEvents_SessionEventPayload",
         [](auto& b) {
             const auto ended = sessionevents::CreateEnded(b, sessionevents::EndReason::TechnicalHoldTimedOut);
             return std::make_pair(
                 channel::Payload::QuillonProtocol_Session_SessionEvents_SessionEventPayload,
                 sessionevents::CreateSessionEventPayloadDirect(b, "ev-3", 12, nullptr,
                                                                sessionevents::SessionEvent::Ended, ended.Union())
                     .Union());
         }},
        {channel::Payload::MediaMessage, "MediaMessage",
         [](auto& b) {
             // Null texts leave their fields out of the table, so this message carries just one of
             // its three.
             return std::make_pair(channel::Payload::MediaMessage,
                                   channel::CreateMediaMessageDirect(b, nullptr, nullptr, "candidate").Union());
         }},
        {channel::Payload::RebootRequest, "RebootRequest",
         [](auto& b) {
             return std::make_pair(channel::Payload::RebootRequest, channel::CreateRebootRequest(b, 1).Union());
         }},
        {channel::Payload::QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload,
         "QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload",
         [](auto& b) {
             // A command is a union inside a union: the command's type and table go into the
             // command payload, which is in turn the payload of the message.
             const auto polling = customercommands::CreateStartSystemInfoPolling(b);
             return std::make_pair(
                 channel::Payload::QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload,
                 customercommands::CreateCustomerCommandPayload(
                     b, customercommands::CustomerCommand::StartSystemInfoPolling, polling.Union())
                     .Union());
         }},
        {channel::Payload::OpenWebsite, "OpenWebsite",
         [](auto& b) {
             return std::make_pair(channel::Payload::OpenWebsite,
                                   channel::CreateOpenWebsiteDirect(b, "safari", "https://example.org").Union());
         }},
        {channel::Payload::QuillonProtocol_FileTransfer_FileBrowserCommands_FileBrowserCommandPayload,
         "QuillonProtocol_FileTransfer_FileBrowserCommands_FileBrowserCommandPayload",
         [](auto& b) {
             const auto request = filebrowser::CreateFolderContentRequestDirect(b, "/Users");
             return std::make_pair(
                 channel::Payload::QuillonProtocol_FileTransfer_FileBrowserCommands_FileBrowserCommandPayload,
                 filebrowser::CreateFileBrowserCommandPayload(
                     b, filebrowser::FileBrowserCommand::FolderContentRequest, request.Union())
                     .Union());
         }},
    };
    // A FlatBuffers message is a view into its bytes, so the buffer is kept in a local for as long
    // as the message is read.
    const auto accepted = acceptedWithMissedEvents();
    const auto* message = readBackendMessage(accepted, *logger);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(readAll(*message), "S-1|ev-15Ben|ev-29Hello, I'm Ben");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = backendMessage(c.make);
        const auto* read = readBackendMessage(bytes, *logger);
        // Asserted rather than expected, because the next checks dereference the pointer.
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->payload_type(), c.member);
        EXPECT_NE(read->payload(), nullptr);
    }

    capture.stop();
    std::vector<std::string> logged;
    for (const auto& record : capture.sink().records()) {
        // A warning about any of these messages fails here and shows its text.
        EXPECT_EQ(record._level, Level::Debug) << record._message;
        logged.push_back(record._message);
    }
    // The accepted message was read before the loop, so its line comes first.
    std::vector<std::string> expected = {"message received: 'ConnectToSessionAccepted'"};
    for (const Case& c : cases) {
        if (*c.name != '\0') {
            expected.push_back(std::string("message received: '") + c.name + "'");
        }
    }
    // Comparing the whole list also proves the order and that the heartbeat left no line.
    EXPECT_EQ(logged, expected);
}

// Three outcomes are told apart: a member without effect leaves a debug line only, a missing table
// adds a warning, and bytes that are no message leave the warning alone.
TEST_F(BackendMessageReaderTest, MessagesWithoutEffectAreLoggedAndNotRead) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* debugLine;    // empty: none
        const char* warningLine;  // empty: none
    };
    const std::vector<Case> cases = {
        {"no payload type",
         backendMessage([](auto&) { return std::make_pair(channel::Payload::NONE, flatbuffers::Offset<void>()); }),
         "message received: 'NONE'", ""},
        {"a member the Mac does not know",
         backendMessage([](auto& b) {
             // The cast makes a member number that has no name, hence the empty quotes in the
             // expected line. It gets a real table, so the unknown number is the only reason to
             // return null. The generated FlatBuffers verifier lets unknown union members pass, so
             // the refusal is not its doing.
             return std::make_pair(static_cast<channel::Payload>(10), channel::CreateHeartbeat(b).Union());
         }),
         "message received: ''", ""},
        {"a reboot request without its table",
         backendMessage([](auto&) {
             // The builder leaves out a field whose offset is null, so the buffer is well formed
             // and names its member but has no payload.
             return std::make_pair(channel::Payload::RebootRequest, flatbuffers::Offset<void>());
         }),
         "message received: 'RebootRequest'", "dropped a received 'RebootRequest' message: its payload is missing"},
        {"a media message without its table",
         backendMessage([](auto&) {
             return std::make_pair(channel::Payload::MediaMessage, flatbuffers::Offset<void>());
         }),
         "message received: 'MediaMessage'", "dropped a received 'MediaMessage' message: its payload is missing"},
        {"nothing at all", Bytes{}, "", "dropped a received message of 0 bytes: not a well-formed backend message"},
    };
    std::vector<std::pair<Level, std::string>> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readBackendMessage(c.bytes, *logger), nullptr);
        // The debug line is expected before the warning: the reader names the message first and
        // then finds its table missing.
        if (*c.debugLine != '\0') {
            expected.emplace_back(Level::Debug, c.debugLine);
        }
        if (*c.warningLine != '\0') {
            expected.emplace_back(Level::Warning, c.warningLine);
        }
    }
    capture.stop();
    std::vector<std::pair<Level, std::string>> logged;
    for (const auto& record : capture.sink().records()) {
        logged.emplace_back(record._level, record._message);
    }
    EXPECT_EQ(logged, expected);
}

// A heartbeat and a rejection carry nothing, and an acceptance is acted on
// even without its list of missed events.
TEST_F(BackendMessageReaderTest, MessagesWhoseHandlingNeedsNoTableAreReadWithoutIt) {
    // These members are the counterpart of the reboot and media messages above, which are dropped
    // when their table is missing.
    for (const auto member : {channel::Payload::Heartbeat, channel::Payload::ConnectToSessionRejected,
                              channel::Payload::ConnectToSessionAccepted}) {
        SCOPED_TRACE(channel::EnumNamePayload(member));
        const auto bytes =
            backendMessage([member](auto&) { return std::make_pair(member, flatbuffers::Offset<void>()); });
        const auto* message = readBackendMessage(bytes, *logger);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->payload_type(), member);
        // The caller gets a message with a null payload here and has to check for it before
        // reading fields.
        EXPECT_EQ(message->payload(), nullptr);
    }
    capture.stop();
    for (const auto& record : capture.sink().records()) {
        EXPECT_NE(record._level, Level::Warning) << record._message;
    }
}

TEST_F(BackendMessageReaderTest, TruncatedBuffersAreRefused) {
    const auto whole = acceptedWithMissedEvents();
    // Runs from the empty buffer up to one byte short of the whole message.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        // A copy of just the kept bytes, so the removed ones do not lie behind it for a faulty
        // read to find.
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const auto* message = readBackendMessage(cut, *logger);
        if (message == nullptr) {
            continue;
        }
        // Only padding at the end may go without the message changing.
        for (std::size_t index = size; index < whole.size(); ++index) {
            // A cut may pass only if each byte it removed was zero.
            ASSERT_EQ(whole[index], 0) << "a cut through the message's data was read";
        }
        EXPECT_EQ(readAll(*message), "S-1|ev-15Ben|ev-29Hello, I'm Ben");
    }
    capture.stop();
    // Three bytes cannot even hold the four-byte root offset. The loop reaches that size once, so
    // the warning must appear exactly once.
    EXPECT_EQ(testsupport::countLogged(capture.sink(), Level::Warning,
                                       "dropped a received message of 3 bytes: not a well-formed backend message"),
              1U);
}

// Offsets into the accepted message, found from its own structure.
struct Layout {
    std::size_t rootTable;  // where the root offset points
    // Position of the text's length word; its characters start four bytes later.
    std::size_t sessionIdLength;
    // Position of the list's element count, which stands in front of the elements.
    std::size_t missedEventsLength;
};

// The bytes must be a well-formed accepted message, since nothing is verified here.
Layout layoutOf(const Bytes& bytes) {
    const auto* message = channel::GetMessage(bytes.data());
    const auto* accepted = message->payload_as_ConnectToSessionAccepted();
    const auto at = [&bytes](const void* pointer) {
        return static_cast<std::size_t>(static_cast<const std::uint8_t*>(pointer) - bytes.data());
    };
    // FlatBuffers strings and vectors begin with their length, so a pointer to one is also the
    // place of its length word. The results are offsets and not pointers, so they hold for each
    // copy of the buffer too.
    return {flatbuffers::ReadScalar<flatbuffers::uoffset_t>(bytes.data()), at(accepted->sessionId()),
            at(accepted->missedEvents())};
}

// Writes four bytes in FlatBuffers' own byte order without a range check, so the position must
// leave room for them.
void writeWord(Bytes& bytes, std::size_t at, std::uint32_t value) {
    flatbuffers::WriteScalar<std::uint32_t>(bytes.data() + at, value);
}

TEST_F(BackendMessageReaderTest, CorruptedBuffersAreRefused) {
    const auto whole = acceptedWithMissedEvents();
    const Layout layout = layoutOf(whole);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> corrupt;
    };
    // Each entry breaks one rule of the format. A root offset equal to the size points just past
    // the end, and 3 is no multiple of four. A table's first word is its distance to its vtable,
    // so a huge value leads out of the buffer. A list of 0x40000000 four-byte offsets takes 2^32
    // bytes, which would wrap to zero in 32 bits and look harmless.
    const std::vector<Case> cases = {
        {"root offset beyond the end", [](Bytes& b) { writeWord(b, 0, static_cast<std::uint32_t>(b.size())); }},
        {"root offset misaligned", [](Bytes& b) { writeWord(b, 0, 3); }},
        {"vtable outside the buffer",
         [&](Bytes& b) { writeWord(b, layout.rootTable, static_cast<std::uint32_t>(0x7fffff00)); }},
        {"text longer than the buffer", [&](Bytes& b) { writeWord(b, layout.sessionIdLength, 0x00ffffff); }},
        {"text without its terminator",
         [&](Bytes& b) { b[layout.sessionIdLength + 4 + 3] = 'x'; }},  // "S-1" then its zero
        {"list longer than the buffer", [&](Bytes& b) { writeWord(b, layout.missedEventsLength, 0x40000000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps the damage from adding up.
        Bytes bytes = whole;
        c.corrupt(bytes);
        EXPECT_EQ(readBackendMessage(bytes, *logger), nullptr);
    }
}

TEST_F(BackendMessageReaderTest, AnyDamagedByteIsRefusedOrLeavesAMessageThatReadsWithinItsBytes) {
    // Run under the address sanitizer: whatever the verifier lets through
    // must be readable to its end without leaving the buffer.
    const auto whole = acceptedWithMissedEvents();
    std::size_t refused = 0;
    for (std::size_t index = 0; index < whole.size(); ++index) {
        // Zero, the largest positive signed byte and all bits set, so each position is tried three
        // times. Where the byte already has that value, the message is unchanged and must simply
        // be readable.
        for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7f}, std::uint8_t{0xff}}) {
            Bytes bytes = whole;
            bytes[index] = value;
            if (const auto* message = readBackendMessage(bytes, *logger)) {
                // Damage to the type byte can turn the message into another member, for which
                // readAll() must not be called.
                if (message->payload_as_ConnectToSessionAccepted() != nullptr) {
                    // The text is not compared, since damaged characters are still valid data;
                    // reading through it is the check.
                    readAll(*message);
                }
            } else {
                ++refused;
            }
        }
    }
    // Of three tries per byte, more than a third must be refused, so a reader that accepts
    // everything cannot pass.
    EXPECT_GT(refused, whole.size());
}

}  // namespace
