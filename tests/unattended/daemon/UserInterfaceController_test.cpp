// The daemon side of the UI agent: which peer counts as the agent, the
// autologon credentials in the secure store (read back by openssl), their
// confirmations, and that no other role changes anything.
#include "unattended/daemon/IUserInterfaceController.h"

#include "common/logging/ILogger.h"
#include "common/params/JsonFileParams.h"
#include "common/params/Params.h"
#include "common/safestore/ISafeStore.h"
#include "interprocess/IpcMessage.h"
#include "support/MemoryParams.h"
#include "support/OpensslSafeStore.h"
#include "support/RecordingIpcController.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::unattended {
namespace {

using interprocess::IpcMessage;
using testsupport::RecordingIpcController;
namespace messages = interprocess::ipcmessages;

const std::string kHostId = "55178f5b19ee1751af9b3f575cd89b6b";
const std::string kSalt = "Zx8kQ2mN0pLr7TbY";

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Builds the serialised request as the agent would send it. An absent optional leaves its field
// unset, which differs from an empty text: store(L"", L"") is a complete message, while
// store(L"anna", std::nullopt) lacks its password.
std::string store(const std::optional<std::wstring>& username, const std::optional<std::wstring>& password) {
    messages::StoreAutologonCredentials message;
    if (username) {
        message.username = messages::Sensitive<std::wstring>(*username);
    }
    if (password) {
        message.password = messages::Sensitive<std::wstring>(*password);
    }
    return IpcMessage::ToString(message);
}

// Expected replies are compared as whole payload texts, so these are serialised through the same
// IpcMessage::ToString that builds the requests. The first two are answers of the controller;
// kRevoke is a request to it.
const std::string kStored = IpcMessage::ToString(messages::AutologonCredentialsStored{});
const std::string kRevoked = IpcMessage::ToString(messages::AutologonCredentialsRevoked{});
const std::string kRevoke = IpcMessage::ToString(messages::RevokeAutologonCredentials{});

// A secure store whose writes of one key fail, over a real one.
class RefusingStore final : public common::ISafeStore {
public:
    // Keeps a reference to the wrapped store, which must therefore outlive this object.
    RefusingStore(common::ISafeStore& store, std::string refusedKey) : _store(store), _refused(std::move(refusedKey)) {}
    bool isReadOnly() const override { return false; }
    std::string getValue(const std::string& key, const std::string& fallback) const override {
        return _store.getValue(key, fallback);
    }
    bool setValue(const std::string& key, const std::string& value) override {
        // The key is tested first, so a refused write never reaches the wrapped store and any
        // older value under that key stays in place.
        return key != _refused && _store.setValue(key, value);
    }
    bool hasValue(const std::string& key) const override { return _store.hasValue(key); }
    // Removal works even for the refused key. That lets a test tell a controller that cleans up
    // after a failed write from one that merely stops.
    bool removeValue(const std::string& key) override { return _store.removeValue(key); }
    std::set<std::string> getKeys() const override { return _store.getKeys(); }
    void clear() override { _store.clear(); }
    std::map<std::string, std::string> loadStore() const override { return _store.loadStore(); }
    bool saveStore(const std::map<std::string, std::string>& content) override { return _store.saveStore(content); }

private:
    common::ISafeStore& _store;
    std::string _refused;
};

class UserInterfaceControllerTest : public ::testing::Test {
protected:
    // The store is a parameter rather than always the fixture's own, so that a test can slip a
    // RefusingStore in between.
    std::shared_ptr<IUserInterfaceController> make(common::ISafeStore& safeStore) {
        return IUserInterfaceController::create(params, safeStore, ipc, scheduler->getTaskQueue("UiLauncher"),
                                                common::ILogger::create("UiLauncher"));
    }
    // What went to the agent's role, in order.
    std::vector<std::string> sentTo(helper::ApplicationType role) const {
        // Synchronous and asynchronous sends share one record, and both are returned here.
        // Messages to other roles are left out, which is why tests also check the size of
        // ipc.sent.
        std::vector<std::string> payloads;
        for (const auto& sent : ipc.sent) {
            if (sent.role == role) {
                payloads.push_back(sent.payload);
            }
        }
        return payloads;
    }

    testsupport::LogCapture capture{common::ILogger::Level::Trace};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    testsupport::MemoryParams params;
    // The backing storage of safeStore, declared before it because the store is created over it.
    // The encrypted text can be read from its "Encrypted" value.
    testsupport::MemoryParams storeParams{std::map<std::string, std::string>{{"HostId", kHostId}, {"Salt", kSalt}}};
    // The host id and the salt given here are the ones the openssl check needs again to decrypt
    // the content.
    std::unique_ptr<common::ISafeStore> safeStore = common::ISafeStore::create(storeParams, bytes(kHostId), bytes(kSalt));
    RecordingIpcController ipc;
};

TEST_F(UserInterfaceControllerTest, AnAgentThatConnectsHearsOfStoredCredentials) {
    const auto controller = make(*safeStore);
    ipc.connected("UnattendedUi");
    // With nothing stored the agent hears nothing, so the messages further down are due to the
    // flag set next. That flag alone is enough: no username or password is written in this test.
    EXPECT_TRUE(ipc.sent.empty());

    ASSERT_TRUE(safeStore->setValue("CredentialsStored", "1"));
    const struct {
        const char* address;
        bool agent;
    } cases[] = {
        {"UnattendedUi", true},       {"UnattendedUi-501", true}, {"UnattendedUi-session", true},
        {"UnattendedUiX", false},     {"XUnattendedUi", false},   {"Unattended", false},
        {"CustomerAttendedAppUi", false}, {"AttendedUi", false},  {"", false},
    };
    // The address has to be the role name itself or the name followed by a dash and a suffix.
    // "UnattendedUi-501" passes, while "UnattendedUiX" fails although it starts with the name, and
    // "XUnattendedUi" fails although it ends with it.
    for (const auto& c : cases) {
        ipc.sent.clear();
        ipc.connected(c.address);
        EXPECT_THAT(sentTo(helper::ApplicationType::UnattendedUi),
                    c.agent ? std::vector<std::string>{kStored} : std::vector<std::string>{})
            << c.address;
        // The total count catches a confirmation sent to some other role, which the filtered list
        // above would hide.
        EXPECT_EQ(ipc.sent.size(), c.agent ? 1u : 0u) << c.address;
        if (!ipc.sent.empty()) {
            EXPECT_FALSE(ipc.sent[0].synchronous);
        }
    }
}

TEST_F(UserInterfaceControllerTest, OfflineTheAgentHasTheCustomerAppsRole) {
    params.values["Offline"] = "1";
    const auto controller = make(*safeStore);
    EXPECT_EQ(controller->uiRole(), helper::ApplicationType::CustomerAttendedAppUi);
    // Offline, the role that is the agent online is ignored like any stranger, so this message
    // must leave the store untouched. The same message from the offline role is then stored and
    // confirmed.
    ipc.receive(helper::ApplicationType::UnattendedUi, store(L"u", L"p"));
    EXPECT_FALSE(safeStore->hasValue("CredentialsStored"));
    ipc.receive(helper::ApplicationType::CustomerAttendedAppUi, store(L"u", L"p"));
    EXPECT_THAT(sentTo(helper::ApplicationType::CustomerAttendedAppUi), ::testing::ElementsAre(kStored));
    ipc.sent.clear();
    ipc.connected("UnattendedUi");
    ipc.connected("CustomerAttendedAppUi-7");
    // Two peers connected, but one confirmation is expected: the first carries the online name and
    // does not count here.
    EXPECT_THAT(sentTo(helper::ApplicationType::CustomerAttendedAppUi), ::testing::ElementsAre(kStored));

    EXPECT_TRUE(controller->sendIpcMessageToUi(kRevoked));
    EXPECT_TRUE(controller->sendSyncIpcMessageToUi(kRevoked));
    // One confirmation from the connection plus the two explicit sends, because ipc.sent was
    // cleared before the connections. Index 2 is thus the synchronous one.
    ASSERT_EQ(ipc.sent.size(), 3u);
    EXPECT_EQ(ipc.sent[2].role, helper::ApplicationType::CustomerAttendedAppUi);
    EXPECT_TRUE(ipc.sent[2].synchronous);
}

TEST_F(UserInterfaceControllerTest, StoredCredentialsAreTheBase64OfTheirUtf32Units) {
    const auto controller = make(*safeStore);
    // The password mixes ASCII, a letter beyond ASCII and a character beyond 16 bits, to show that
    // each takes one four-byte unit, low byte first. Its 6 characters give 24 bytes and so 32
    // Base64 characters without padding; "anna" gives 16 bytes and 24 characters ending in "==".
    ipc.receive(helper::ApplicationType::UnattendedUi, store(L"anna", L"p\u00e4ss \U0001F511"));
    EXPECT_THAT(sentTo(helper::ApplicationType::UnattendedUi), ::testing::ElementsAre(kStored));
    // Read by openssl, not by our store.
    EXPECT_EQ(testsupport::decryptSafeStoreWithOpenssl(storeParams.values["Encrypted"], kHostId, kSalt),
              R"({"CredentialsStored":"1","Password":"cAAAAOQAAABzAAAAcwAAACAAAAAR9QEA","Username":"YQAAAG4AAABuAAAAYQAAAA=="})");

    // Empty texts are stored as such, and answered.
    ipc.sent.clear();
    // The Base64 of an empty text is empty too, so the values alone could not tell stored empty
    // credentials from a blank entry. The flag "1" does.
    ipc.receive(helper::ApplicationType::UnattendedUi, store(L"", L""));
    EXPECT_THAT(sentTo(helper::ApplicationType::UnattendedUi), ::testing::ElementsAre(kStored));
    EXPECT_EQ(safeStore->loadStore(),
              (std::map<std::string, std::string>{{"CredentialsStored", "1"}, {"Password", ""}, {"Username", ""}}));

    // Capturing ends before the lines are examined. The username is searched for both in plain
    // form and as the start of its Base64 text, since either would disclose it.
    capture.stop();
    for (const auto& line : capture.sink().lines()) {
        EXPECT_EQ(line.find("anna"), std::string::npos) << line;
        EXPECT_EQ(line.find("YQAAAG4"), std::string::npos) << line;
    }
}

TEST_F(UserInterfaceControllerTest, AMessageLackingAFieldStoresNothing) {
    const auto controller = make(*safeStore);
    ipc.receive(helper::ApplicationType::UnattendedUi, store(L"anna", std::nullopt));
    ipc.receive(helper::ApplicationType::UnattendedUi, store(std::nullopt, L"secret"));
    ipc.receive(helper::ApplicationType::UnattendedUi, store(std::nullopt, std::nullopt));
    // Half a pair is not kept: neither the field that did arrive nor the flag may be in the store.
    EXPECT_TRUE(safeStore->loadStore().empty());
    EXPECT_TRUE(ipc.sent.empty());
    // So a later connection hears nothing.
    ipc.connected("UnattendedUi");
    EXPECT_TRUE(ipc.sent.empty());
}

TEST_F(UserInterfaceControllerTest, AFailedWriteLeavesNothingStoredAndConfirmsNothing) {
    // Each of the three writes fails in turn, so the result must not depend on which writes had
    // succeeded before the failure.
    for (const char* refused : {"Username", "Password", "CredentialsStored"}) {
        safeStore->clear();
        // A username from an earlier time. When the write of "Username" is refused this value
        // survives the attempt, so the empty store expected below requires an actual removal.
        ASSERT_TRUE(safeStore->setValue("Username", "b2xk"));
        ipc.sent.clear();
        RefusingStore refusing(*safeStore, refused);
        // Declared after the refusing store, so it is destroyed before the store it was given.
        const auto controller = make(refusing);
        ipc.receive(helper::ApplicationType::UnattendedUi, store(L"anna", L"secret"));
        // Looks into the real store, not through the wrapper.
        EXPECT_TRUE(safeStore->loadStore().empty()) << refused;
        EXPECT_TRUE(ipc.sent.empty()) << refused;
    }
}

TEST_F(UserInterfaceControllerTest, RevokingRemovesTheCredentialsAndAlwaysAnswers) {
    const auto controller = make(*safeStore);
    // Revoking when nothing is stored is still confirmed.
    ipc.receive(helper::ApplicationType::UnattendedUi, kRevoke);
    EXPECT_THAT(sentTo(helper::ApplicationType::UnattendedUi), ::testing::ElementsAre(kRevoked));

    // An unrelated entry shows that revoking removes the credentials' own keys and does not clear
    // the whole store.
    ASSERT_TRUE(safeStore->setValue("Other", "kept"));
    ipc.receive(helper::ApplicationType::UnattendedUi, store(L"anna", L"secret"));
    // Drops the earlier revocation answer and the confirmation of storing, so that the next check
    // sees one new answer.
    ipc.sent.clear();
    ipc.receive(helper::ApplicationType::UnattendedUi, kRevoke);
    EXPECT_THAT(sentTo(helper::ApplicationType::UnattendedUi), ::testing::ElementsAre(kRevoked));
    EXPECT_EQ(safeStore->loadStore(), (std::map<std::string, std::string>{{"Other", "kept"}}));
}

TEST_F(UserInterfaceControllerTest, OtherRolesChangeNothing) {
    const auto controller = make(*safeStore);
    // Online, CustomerAttendedAppUi is one of the strangers; it is the agent's role in offline
    // mode only.
    for (const auto role : {helper::ApplicationType::Attended, helper::ApplicationType::AttendedUi,
                            helper::ApplicationType::CustomerAttendedAppUi, helper::ApplicationType::Unattended,
                            helper::ApplicationType::Unknown}) {
        ipc.receive(role, store(L"intruder", L"x"));
        // The store is empty here anyway, so a revocation wrongly accepted would show up as an
        // answer in ipc.sent.
        ipc.receive(role, kRevoke);
    }
    // The right role is not enough: text that is no message, and a valid message of a kind not
    // meant for the controller, both pass without effect or answer.
    ipc.receive(helper::ApplicationType::UnattendedUi, "not a message");
    ipc.receive(helper::ApplicationType::UnattendedUi, IpcMessage::ToString(messages::QuitRequest{}));
    EXPECT_TRUE(safeStore->loadStore().empty());
    EXPECT_TRUE(ipc.sent.empty());

    // Synchronous sends reach the same handling.
    ipc.receiveSynchronous(helper::ApplicationType::UnattendedUi, store(L"anna", L"secret"));
    EXPECT_TRUE(safeStore->hasValue("CredentialsStored"));
    EXPECT_THAT(sentTo(helper::ApplicationType::UnattendedUi), ::testing::ElementsAre(kStored));
}

}  // namespace
}  // namespace quillon::unattended
