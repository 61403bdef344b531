// The monitoring token renewal against the stand-in's TLS token endpoint:
// one request for a refused upload, the kept batch resent with the answer,
// the pair written to the session file only, the answers that change less,
// a refused renewal, and the addresses and tokens that send no request.
#include "CollectorFixture.h"

#include "common/params/CommandLineParams.h"
#include "common/params/JsonFileParams.h"
#include "common/params/Params.h"
#include "support/FileFacts.h"
#include "support/Subprocess.h"

#include <QJsonDocument>

#include <algorithm>
#include <optional>

namespace {

using namespace loggerprocesstest;
using Role = LogCollector::TimerRole;
using Answer = LogCollectionBackend::Answer;

class RenewalTest : public CollectorTest, public testing::WithParamInterface<const char*> {};

// The process's layers: the command line, the session file (writable) and
// "mandatory.json" (read-only).
TEST_P(RenewalTest, ARefusedUploadRenewsOnceAndTheKeptBatchGoesWithTheAnswerWhichOnlyTheSessionFileKeeps) {
    // The session type picks the file name, goes on the command line and comes back in the token
    // request's body. "Attended" works on params.json, "Unattended" on unattended.json.
    const std::string sessionType = GetParam();
    const std::string work = folder.file("app");
    const std::string sessionFile =
        folder.write(std::string("app/") + (sessionType == "Attended" ? "params.json" : "unattended.json"),
                     R"({"MonitoringToken": "mt-1", "MonitoringUrl": ")" + backend.url(kUploads) +
                         R"(", "DeviceToken": "dt-1", "BaseUrl": ")" + backend.url(kToken) + R"("})");
    const std::string mandatory = folder.write("app/mandatory.json", R"({"CompanyId": "co-1"})");
    // The flag given to JsonFileParams marks the read-only layer: false for the session file, true
    // for mandatory.json. The renewed pair therefore has one file it may land in.
    common::Params stack;
    stack.addLayer(std::make_unique<common::CommandLineParams>(
                       std::vector<std::string>{"LoggerProcess", "-SessionType", sessionType, "-HostId", "host-1",
                                                "-InstallationId", "inst-1", "-DeviceId", "dev-1"}),
                   2);
    stack.addLayer(std::make_unique<common::JsonFileParams>(sessionFile, false), 1);
    stack.addLayer(std::make_unique<common::JsonFileParams>(mandatory, true), 0);

    // The refusal meets the first upload. The token answer then names the second listener, so the
    // resend can be told from the refused upload by where it arrives.
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kUploadPath, Answer::of(403)));
    ASSERT_TRUE(
        backend.answer(LogCollectionBackend::kTokenPath, Answer::of(200, tokenAnswer(backend.url(kSecond), "mt-2"))));
    make(stack);
    add(100);
    // The wait names the second listener because the refused upload already counts as one at the
    // first. settle() leaves time for a surplus request to arrive before the exact counts below.
    ASSERT_TRUE(waitForUploads(1, kSecond)) << messages.all();
    settle();

    const auto tokens = tokenRequests();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].method, "GET");
    EXPECT_EQ(tokens[0].listener, static_cast<int>(kToken));
    EXPECT_EQ(tokens[0].headers.at("content-type"), "application/json");
    // The body is compared as text, so the four-space indent, the order of the keys and the final
    // line feed all count. It carries "mt-1", the token that was just refused.
    EXPECT_EQ(tokens[0].body,
              "{\n"
              "    \"DeviceToken\": \"dt-1\",\n"
              "    \"MonitoringToken\": \"mt-1\",\n"
              "    \"SessionType\": \"" +
                  sessionType +
                  "\"\n"
                  "}\n");
    const auto resent = uploads(kSecond);
    ASSERT_EQ(resent.size(), 1u);
    // The batch was filled while "mt-1" was current, yet goes out with "mt-2": the token has to be
    // taken when a batch is sent, not when its records are collected.
    EXPECT_EQ(body(resent[0])["MonitoringToken"].toString(), "mt-2");
    EXPECT_EQ(messagesOf(resent[0]), numbered("record", 100));

    // The file is read from disk instead of asking the stack, so a pair that was changed in memory
    // alone fails here.
    const QJsonObject kept =
        QJsonDocument::fromJson(QByteArray::fromStdString(testsupport::readFile(sessionFile))).object();
    EXPECT_EQ(kept["MonitoringToken"].toString(), "mt-2");
    EXPECT_EQ(kept["MonitoringUrl"].toString().toStdString(), backend.url(kSecond));
    // The file holds tokens, so writing the new pair must leave it readable and writable by its
    // owner alone.
    EXPECT_EQ(testsupport::fileMode(sessionFile), 0600u);
    EXPECT_EQ(testsupport::readFile(mandatory), R"({"CompanyId": "co-1"})");
    EXPECT_TRUE(messages.has("LogCollector: New MonitoringUrl"));
    EXPECT_TRUE(messages.has("LogCollector: New MonitoringToken"));
    // has() finds a text anywhere in a line, so a token inside a logged address or JSON body is
    // caught as well.
    for (const char* secret : {"mt-1", "mt-2", "dt-1"}) {
        EXPECT_FALSE(messages.has(secret)) << secret << " logged:\n" << messages.all();
    }
}

INSTANTIATE_TEST_SUITE_P(SessionTypes, RenewalTest, testing::Values("Attended", "Unattended"));

// One answer of the token endpoint, with where the kept batch must then arrive and the token it
// must carry.
struct TokenAnswerCase {
    const char* what;
    std::string answer;  // "<second>" stands for the second listener's address
    // Compared with the listener that received the resend: 1 when the answer moved the address to
    // the second one, 0 when the old address stays.
    std::size_t listener;
    // The path of the address in use followed by "/api/sendEvents".
    std::string path;
    // "mt-2" or the Base64 text when the answer supplied it, "mt-stored" when the test had to
    // store one itself.
    std::string token;
    // False: the answer brought no new token, so the refused one stays and
    // the kept batch waits for one stored meanwhile ("mt-stored").
    bool resentAtOnce;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside the struct; without it
// a failing case is shown as raw bytes.
void PrintTo(const TokenAnswerCase& c, std::ostream* out) {
    *out << c.what;
}

class TokenAnswerTest : public CollectorTest, public testing::WithParamInterface<TokenAnswerCase> {};

TEST_P(TokenAnswerTest, TakesTheMembersThatAreStrings) {
    const TokenAnswerCase& c = GetParam();
    std::string answer = c.answer;
    // The placeholder is filled in here because the case list is built before the fixture, and so
    // before its backend has an address. The 8 is the length of "<second>".
    const auto at = answer.find("<second>");
    if (at != std::string::npos) {
        answer.replace(at, 8, backend.url(kSecond));
    }
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kUploadPath, Answer::of(403)));
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kTokenPath, Answer::of(200, answer)));
    make();
    add(100);
    // Each case ends in one of the two messages, so waiting for either covers both outcomes; the
    // counts below would mean nothing before the answer was handled.
    ASSERT_TRUE(until([&] { return messages.has("New MonitoringToken") || messages.has("Token response is empty."); }))
        << messages.all();
    if (!c.resentAtOnce) {
        // The refused token is not tried again, and no renewal starts.
        fire(Role::Resend);
        settle();
        EXPECT_EQ(uploads().size(), 1u) << "the refused token again";
        EXPECT_EQ(tokenRequests().size(), 1u);
        // The value changes under the running collector, so the next tick has to look the token up
        // again. The kept batch itself is then the second upload; no probe goes ahead of it,
        // unlike after a refused renewal.
        params.values["MonitoringToken"] = "mt-stored";
        fire(Role::Resend);
    }
    ASSERT_TRUE(waitForUploads(2)) << messages.all();
    // Index 0 is the refused upload, so index 1 is the first one sent after the token answer.
    const auto resent = uploads()[1];
    EXPECT_EQ(resent.listener, static_cast<int>(c.listener)) << c.what;
    EXPECT_EQ(resent.path, c.path) << c.what;
    EXPECT_EQ(body(resent)["MonitoringToken"].toString().toStdString(), c.token) << c.what;
    EXPECT_EQ(messagesOf(resent), numbered("record", 100)) << c.what;
}

// For "<second>/collect/v2" the resend must reach "/collect/v2/api/sendEvents" on listener 1, so
// the given path is extended, not replaced. A number as address is passed over while the token
// beside it is still taken. An empty body and an array both leave address and token as they were.
INSTANTIATE_TEST_SUITE_P(
    Answers, TokenAnswerTest,
    testing::Values(
        TokenAnswerCase{"both", R"({"MonitoringUrl": "<second>", "MonitoringToken": "mt-2"})", 1, "/api/sendEvents",
                        "mt-2", true},
        TokenAnswerCase{"an address that is no text", R"({"MonitoringUrl": 5, "MonitoringToken": "mt-2"})", 0,
                        "/api/sendEvents", "mt-2", true},
        TokenAnswerCase{"only the token", R"({"MonitoringToken": "mt-2", "Other": 1})", 0, "/api/sendEvents", "mt-2",
                        true},
        // An address with a path and a token of standard Base64 are the
        // backend's to give.
        TokenAnswerCase{"an address with a path and a Base64 token",
                        R"({"MonitoringUrl": "<second>/collect/v2", "MonitoringToken": "mt+2/x=="})", 1,
                        "/collect/v2/api/sendEvents", "mt+2/x==", true},
        TokenAnswerCase{"an empty body", "", 0, "/api/sendEvents", "mt-stored", false},
        TokenAnswerCase{"no object", "[1, 2]", 0, "/api/sendEvents", "mt-stored", false}));

// The service refuses the token and the backend the renewal: the kept batches
// and the new ones wait, with no upload and no renewal more, until another
// process stores a new token in the shared session file; then they go with
// it, without a restart.
TEST_F(CollectorTest, ARefusedTokenWaitsForTheOneAnotherProcessStores) {
    const std::string sessionFile =
        folder.write("app/unattended.json", R"({"MonitoringToken": "mt-1", "MonitoringUrl": ")" + backend.url(kUploads) +
                                               R"(", "DeviceToken": "dt-1", "BaseUrl": ")" + backend.url(kToken) + R"("})");
    common::Params stack;
    stack.addLayer(std::make_unique<common::CommandLineParams>(std::vector<std::string>{
                       "LoggerProcess", "-SessionType", "Unattended", "-HostId", "host-1"}),
                   2);
    stack.addLayer(std::make_unique<common::JsonFileParams>(sessionFile, false), 1);
    ASSERT_TRUE(backend.setDefault(LogCollectionBackend::kUploadPath, Answer::of(200)));
    // The refusal is tied to the quoted "mt-1", so an upload with another token gets the default
    // 200 even though refusals are left over. That makes the token, not the number of tries,
    // decide the outcome.
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kUploadPath, Answer::of(403).onlyFor("\"mt-1\""), 10));
    ASSERT_TRUE(backend.setDefault(LogCollectionBackend::kTokenPath, Answer::of(403)));
    make(stack);
    add(100, "first");
    ASSERT_TRUE(until([&] { return messages.has("Backend rejected monitoring token renewal request!"); }))
        << messages.all();
    // Each of these ticks is a chance to send the kept batch again; none may use it while the
    // stored token is still the refused one.
    for (int tick = 0; tick < 3; ++tick) {
        fire(Role::Resend);
    }
    // A hundred records make a full batch, which would normally be sent at once. Here it has to
    // join the first one in waiting, so the upload count stays at one.
    add(100, "second");
    settle();
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_EQ(tokenRequests().size(), 1u);
    EXPECT_TRUE(messages.has("Monitoring token was refused, add pending request.")) << messages.all();

    // A real second process changes the file, so the collector can learn of the token only from
    // disk.
    testsupport::Subprocess other({std::string(QUILLON_BIN_DIR) + "/params_probe", "layer", sessionFile}, {}, true);
    ASSERT_EQ(other.readLine(10s), std::optional<std::string>("opened"));
    other.writeInput("set MonitoringToken mt-new\n");
    // The reply shows that the value was stored. Firing the tick before it could let the collector
    // read "mt-1" again and go on waiting.
    ASSERT_EQ(other.readLine(10s), std::optional<std::string>("set 1"));
    // The refused renewal is answered by a probe first, then the batches go.
    fire(Role::Resend);
    // The count covers all messages since recording began, not just those after the tick, so an
    // exchange added earlier in the test would change the number.
    ASSERT_TRUE(until([&] { return messages.count("Request was sent successfully") == 2; })) << messages.all();
    fire(Role::Resend);
    // Four in all: the refused upload, the probe and the two kept batches.
    ASSERT_TRUE(waitForUploads(4)) << messages.all();
    const auto sent = uploads();
    std::vector<std::string> resent;
    // Starts at 1 to leave out the refused upload, which carried "mt-1".
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(body(sent[i])["MonitoringToken"].toString(), "mt-new");
        for (const std::string& message : messagesOf(sent[i])) {
            // Keeps the records of the two batches and drops the probe's own text.
            if (message.rfind("first ", 0) == 0 || message.rfind("second ", 0) == 0) {
                resent.push_back(message);
            }
        }
    }
    std::vector<std::string> expected = numbered("first", 100);
    for (const std::string& text : numbered("second", 100)) {
        expected.push_back(text);
    }
    // The two uploads run side by side.
    std::sort(resent.begin(), resent.end());
    // The expected list needs sorting too: it is in numeric order, while as text "first 10" comes
    // before "first 2". Equal lists then mean that no record was lost or sent twice.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(resent, expected);
    EXPECT_EQ(tokenRequests().size(), 1u);
    // Storing one member must leave the others in the file, here the upload address.
    EXPECT_NE(testsupport::readFile(sessionFile).find(backend.url(kUploads)), std::string::npos) << "the rest kept";
}

TEST_F(CollectorTest, ARefusedRenewalIsReportedByItsNameOnceAndThePartsStoredMeanwhileServe) {
    // Two refusals: one for the full batch, one for the probe that the next tick sends.
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kUploadPath, Answer::of(403), 2));
    ASSERT_TRUE(backend.setDefault(LogCollectionBackend::kTokenPath, Answer::of(403)));
    make();
    add(100);
    // Another process stores a fresh token meanwhile.
    params.values["MonitoringToken"] = "mt-other";
    ASSERT_TRUE(until([&] { return messages.has("Backend rejected monitoring token renewal request!"); }));
    // The failure is handed over by name, once; the second refused renewal below must leave this
    // list as it is.
    EXPECT_EQ(failures, std::vector<std::string>{"ContentAccessDenied"});

    // The refusal makes the next tick send the probe, which is refused too.
    fire(Role::Resend);
    ASSERT_TRUE(until([&] { return messages.count("Backend rejected monitoring token renewal request!") == 2; }))
        << messages.all();
    EXPECT_EQ(failures, std::vector<std::string>{"ContentAccessDenied"}) << "not again";
    // One renewal for each refused upload, the batch and then the probe.
    EXPECT_EQ(tokenRequests().size(), 2u);
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2u);
    // The probe is a single fixed record, so the kept batch is not risked on a token that may be
    // refused. It already carries the token stored meanwhile.
    EXPECT_EQ(messagesOf(sent[1]), std::vector<std::string>{"Try to connect to the midden"});
    EXPECT_EQ(body(sent[1])["MonitoringToken"].toString(), "mt-other");

    // The probe's refusal was not kept: with the next token stored, a probe
    // and then the one kept batch go.
    params.values["MonitoringToken"] = "mt-3";
    fire(Role::Resend);
    ASSERT_TRUE(until([&] { return messages.count("Request was sent successfully") == 3; })) << messages.all();
    fire(Role::Resend);
    ASSERT_TRUE(waitForUploads(4)) << messages.all();
    settle();
    // In order: the refused batch, the refused probe, the new probe, the kept batch. Had the
    // refused probe been kept for resending, a fifth upload would follow, which settle() gives
    // time to arrive.
    const auto after = uploads();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(messagesOf(after[2]), std::vector<std::string>{"Try to connect to the midden"});
    EXPECT_EQ(messagesOf(after[3]), numbered("record", 100));
}

// A base address and device token, the message they must lead to, and whether a token request
// follows.
struct NoRequestCase {
    const char* what;
    std::string baseUrl;  // "<token>" stands for the token endpoint's address
    std::string deviceToken;
    // Part of a message, looked for as soon as make() returns, so it has to be logged during
    // start-up.
    std::string logged;
    bool requested;
};

void PrintTo(const NoRequestCase& c, std::ostream* out) {
    *out << c.what;
}

class TokenRequestTest : public CollectorTest, public testing::WithParamInterface<NoRequestCase> {};

TEST_P(TokenRequestTest, GoesOnlyWithADeviceTokenToAnHttpsBaseUrl) {
    const NoRequestCase& c = GetParam();
    std::string baseUrl = c.baseUrl;
    // The same substitution as for the token answers; the 7 is the length of "<token>".
    const auto at = baseUrl.find("<token>");
    if (at != std::string::npos) {
        baseUrl.replace(at, 7, backend.url(kToken));
    }
    params.values["BaseUrl"] = baseUrl;
    params.values["DeviceToken"] = c.deviceToken;
    // With no monitoring token the collector asks for one at start-up, so no refused upload is
    // needed to set off a renewal.
    params.values["MonitoringToken"] = "";
    make();
    EXPECT_TRUE(messages.has(c.logged)) << messages.all();
    if (c.requested) {
        ASSERT_TRUE(until([&] { return tokenRequests().size() == 1; }));
        // The path is the same with and without a final slash in the base address, so exactly one
        // slash joins the two.
        EXPECT_EQ(tokenRequests()[0].path, "/Unattended/api/RequestMiddenToken");
        // This message belongs to the address that lacked its slash. back() needs a non-empty
        // string, so a case that expects a request must give an address.
        EXPECT_EQ(messages.has("LogCollector: BaseUrl: "), baseUrl.back() != '/') << c.what;
    } else {
        // Batches go on by the usual rules.
        add(100);
        // An empty token does not hold a batch back; only a refused one does.
        ASSERT_TRUE(waitForUploads(1));
        EXPECT_TRUE(tokenRequests().empty());
        EXPECT_FALSE(messages.has("dt-1"));
    }
}

// The case without a device token has a good https address, so the missing token alone can be what
// stops the request.
INSTANTIATE_TEST_SUITE_P(
    BaseUrls, TokenRequestTest,
    testing::Values(NoRequestCase{"no base address", "", "dt-1", "LogCollector: BaseUrl is empty", false},
                    NoRequestCase{"a plain address", "http://127.0.0.1:9", "dt-1",
                                  "LogCollector: BaseUrl is not an https address, the device token is not sent", false},
                    NoRequestCase{"no device token", "<token>", "",
                                  "LogCollector: Device token is empty, can not request new monitoring token.", false},
                    NoRequestCase{"without a final slash", "<token>", "dt-1", "LogCollector: FullPath: ", true},
                    NoRequestCase{"with a final slash", "<token>/", "dt-1", "LogCollector: FullPath: ", true}));

}  // namespace
