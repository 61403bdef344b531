/*
 * Checks the JSON envelope around an IPC message: which texts FromString refuses, which departures
 * from the usual form it accepts, and what ToString writes for a sender. One known text, kQuit,
 * serves for the cut-off, writing and reading checks. The last test passes written envelopes on to
 * the log masking, so the way confidential members are written and the way they are masked have to
 * fit together.
 */
#include "common/logging/ILoggerSink.h"
#include "interprocess/IpcMessage.h"

#include <gtest/gtest.h>

namespace {

using interprocess::IpcMessage;
namespace ipc = interprocess::ipcmessages;

// Compared byte for byte with what ToString writes, so its spacing and member order matter.
const char kQuit[] = R"({"message":{"finalQuit":true,"uninstallNecessary":false,"$":"QuitRequest"}})";

TEST(Envelope, TextsThatHoldNoMessageGiveNothing) {
    // Among the refused are a number where a flag belongs (1 is not taken as true), a name that is
    // not a string, a second object after the first, and an envelope inside an array.
    const char* const refused[] = {
        "",
        "not json",
        "{}",
        R"({"other":{"$":"RebootByUser"}})",
        R"({"message":1})",
        R"({"message":{"fail":true}})",
        R"({"message":{"fail":true,"$":7}})",
        R"({"message":{"$":"MessageOfANewerPeer"}})",
        R"({"message":{"fail":1,"$":"InputFailStateResponse"}})",
        R"({"message":{"$":"RebootByUser"}} {"message":{"$":"RebootByUser"}})",
        R"([{"message":{"$":"RebootByUser"}}])",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(IpcMessage::FromString(text)) << text;
    }
    const std::string whole = kQuit;
    // Tries each shorter beginning of the text, from empty up to the one that lacks just the last
    // brace. None may pass as a message with its members left at their defaults.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(IpcMessage::FromString(whole.substr(0, length))) << whole.substr(0, length);
    }
}

// Members may stand beside "$" or inside "$v". Unknown members are skipped at both levels, so a
// peer that sends additional fields can still be read.
TEST(Envelope, BothTaggedFormsAndUnknownMembersRead) {
    const struct {
        const char* text;
        std::size_t index;
    } cases[] = {
        {R"({"message":{"$":"RebootByUser"}})", 10},
        {R"({"message":{"$v":{"fail":true},"$":"InputFailStateResponse"}})", 5},
        {R"({"message":{"fail":true,"extra":1,"$":"InputFailStateResponse"}})", 5},
        {R"({"message":{"fail":true,"$":"InputFailStateResponse"},"newerField":[]})", 5},
    };
    for (const auto& c : cases) {
        const std::optional<IpcMessage> read = IpcMessage::FromString(c.text);
        ASSERT_TRUE(read) << c.text;
        // Has to hold before std::get below, which throws when the variant holds another
        // alternative.
        ASSERT_EQ(read->message.index(), c.index) << c.text;
        if (c.index == 5) {
            EXPECT_TRUE(std::get<ipc::InputFailStateResponse>(read->message).fail) << c.text;
        }
    }
}

TEST(Envelope, SendersWrapAndWriteInOneExpression) {
    EXPECT_EQ(IpcMessage::ToString(ipc::QuitRequest{true, false}), kQuit);
    const std::optional<IpcMessage> read = IpcMessage::FromString(kQuit);
    ASSERT_TRUE(read);
    // The two flags differ, so members read in the wrong order would show.
    EXPECT_TRUE(std::get<ipc::QuitRequest>(read->message).finalQuit);
    EXPECT_FALSE(std::get<ipc::QuitRequest>(read->message).uninstallNecessary);
}

TEST(Envelope, ConfidentialTextsAreMaskedWhenTheEnvelopeIsLogged) {
    ipc::ChatMessage chat;
    // The inner quotes are written with a backslash, so the masking meets a quote that does not
    // end the value.
    chat.message = std::string("my card is 4111 \"1111\"");
    ipc::StoreAutologonCredentials credentials;
    credentials.username = ipc::Sensitive<std::wstring>(L"admin");
    credentials.password = ipc::Sensitive<std::wstring>(L"hunter2");
    for (const std::string& text : {IpcMessage::ToString(chat), IpcMessage::ToString(credentials)}) {
        const std::string logged = common::ILoggerSink::Record::asteriskSensitiveMessage(text);
        for (const char* secret : {"4111", "admin", "hunter2"}) {
            EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
        }
        // The stars must be there as well: a masking that merely dropped the text would pass the
        // search above.
        EXPECT_NE(logged.find("***"), std::string::npos) << logged;
    }
}

}  // namespace
