// The logger process's executable end to end: the roles' records through its
// socket to the log-collection stand-in, and each way the process ends.
#include "LoggerInstall.h"

#include "common/params/JsonFileParams.h"
#include "support/OtherUser.h"

#include <QSharedMemory>

#include <algorithm>
#include <csignal>
#include <regex>
#include <thread>

namespace {

using namespace loggerprocesstest;

class LoggerProcessTest : public testing::Test {
protected:
    LogCollectionBackend backend{{LogCollectionBackend::Listener::Plain}};
    LoggerInstall logger{backend};
};

// The logger of an attended service and the daemon's, each over its own
// session file.
class SessionTypeTest : public testing::TestWithParam<const char*> {
protected:
    LogCollectionBackend backend{{LogCollectionBackend::Listener::Plain}};
    LoggerInstall logger{backend, "", "", GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Loggers, SessionTypeTest, testing::Values("Attended", "Unattended"));

// A batch's members as the upload carries them.
std::string recordsMember(const LogCollectionBackend::Request& request, const char* name) {
    rapidjson::Document body;
    body.Parse(request.body.c_str());
    if (!body.IsObject() || !body.HasMember("Records") || !body["Records"].HasMember(name) ||
        !body["Records"][name].IsString()) {
        return "<none>";
    }
    return body["Records"][name].GetString();
}

std::string tokenOf(const LogCollectionBackend::Request& request) {
    rapidjson::Document body;
    body.Parse(request.body.c_str());
    return body.IsObject() && body.HasMember("MonitoringToken") && body["MonitoringToken"].IsString()
               ? body["MonitoringToken"].GetString()
               : "<none>";
}

// Frames that arrive in pieces are read whole; every 100th entry sends a
// batch, and the owner's disconnection sends the rest and ends the process.
TEST_P(SessionTypeTest, RecordsInPiecesGoInBatchesOfAHundredAndTheOwnersEndSendsTheRest) {
    ASSERT_TRUE(logger.start()) << logger.log();
    auto owner = logger.client();
    ASSERT_TRUE(owner->next("connected"));
    for (int n = 0; n < 250; ++n) {
        owner->send(record("record " + std::to_string(n), n == 0 ? "Service" : "Other"), 40, 1);
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return uploads(backend).size() == 2; }, 20s)) << logger.log();
    std::this_thread::sleep_for(300ms);
    auto sent = uploads(backend);
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& upload : sent) {
        EXPECT_EQ(messagesOf(upload).size(), 100u);
        EXPECT_EQ(upload.headers.at("content-type"), "application/json");
    }

    owner->command("close");
    EXPECT_EQ(logger.exitCode(), 0);
    sent = uploads(backend);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(recordsOf(sent), numbered(250));
    EXPECT_EQ(recordsMember(sent[0], "component"), GetParam());
    EXPECT_EQ(recordsOf({sent[2]}).size(), 250u - recordsOf({sent[0], sent[1]}).size());
    const std::string log = logger.log();
    EXPECT_NE(log.find("Identified owner process local socket. Owner Process: \"Service\""), std::string::npos);
    EXPECT_NE(log.find("Owner process died, time to quit."), std::string::npos);
}

// The role stores its session id and company id once the logger runs: the
// batches from then on carry them, read from the files as they are (the
// attended service's from its own file, the daemon's session id from the
// application folder's "params.json").
TEST_P(SessionTypeTest, IdsTheRoleStoresLaterGoWithTheNextBatches) {
    ASSERT_TRUE(logger.start()) << logger.log();
    auto owner = logger.client();
    ASSERT_TRUE(owner->next("connected"));
    for (int n = 0; n < 100; ++n) {
        owner->send(record("record " + std::to_string(n)));
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return uploads(backend).size() == 1; }, 20s)) << logger.log();
    {
        // Another process, as the role is.
        common::JsonFileParams sessionFile(logger.sessionFile(), false);
        common::JsonFileParams folderFile(logger.install() + "/params.json", false);
        ASSERT_TRUE(folderFile.setValue("SessionId", "S-later"));
        ASSERT_TRUE(sessionFile.setValue("CompanyId", "C-later"));
    }
    for (int n = 100; n < 200; ++n) {
        owner->send(record("record " + std::to_string(n)));
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return uploads(backend).size() == 2; }, 20s)) << logger.log();
    const auto sent = uploads(backend);
    EXPECT_EQ(recordsMember(sent[0], "sessionId"), "");
    EXPECT_EQ(recordsMember(sent[0], "companyId"), "");
    EXPECT_EQ(recordsMember(sent[1], "sessionId"), "S-later");
    EXPECT_EQ(recordsMember(sent[1], "companyId"), "C-later");
    // What the logger read stays in the file.
    EXPECT_NE(testsupport::readFile(logger.sessionFile()).find(backend.url(0)), std::string::npos);
}

// The service refuses the token and there is no renewal (no device token):
// the batch waits, with no upload more, until another process stores a new
// token in the session file, which the running logger then uses.
TEST_F(LoggerProcessTest, ATokenAnotherProcessStoresIsUsedWithoutARestart) {
    ASSERT_TRUE(backend.answer(LogCollectionBackend::kUploadPath,
                               LogCollectionBackend::Answer::of(403).onlyFor("\"mt-1\""), 10));
    ASSERT_TRUE(logger.start()) << logger.log();
    auto owner = logger.client();
    ASSERT_TRUE(owner->next("connected"));
    for (int n = 0; n < 100; ++n) {
        owner->send(record("record " + std::to_string(n)));
    }
    ASSERT_TRUE(logger.waitForLog("Device token is empty, can not request new monitoring token.")) << logger.log();
    ASSERT_TRUE(logger.waitForLog("Request send is denied")) << logger.log();
    {
        common::JsonFileParams sessionFile(logger.sessionFile(), false);
        ASSERT_TRUE(sessionFile.setValue("MonitoringToken", "mt-2"));
    }
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const auto sent = uploads(backend);
            return !sent.empty() && tokenOf(sent.back()) == "mt-2";
        },
        20s))
        << logger.log();
    std::vector<LogCollectionBackend::Request> refused;
    for (const auto& upload : uploads(backend)) {
        if (tokenOf(upload) == "mt-1") {
            refused.push_back(upload);
        }
    }
    ASSERT_EQ(refused.size(), 1u) << "the refused token was not tried again";
    EXPECT_FALSE(recordsOf(refused).empty());
    EXPECT_EQ(recordsOf({uploads(backend).back()}), recordsOf(refused)) << "the kept batch";
    EXPECT_NE(logger.log().find("A new monitoring token was stored"), std::string::npos);
    owner->command("close");
    EXPECT_EQ(logger.exitCode(), 0);
}

// The service is out when the owner goes: the flush keeps what it cannot
// send and waits; once the service is back every record arrives, but for
// those past the 51 kept batches, which one line counts.
TEST_F(LoggerProcessTest, AnOutageAcrossTheFlushLosesOnlyWhatItCounts) {
    ASSERT_TRUE(logger.start()) << logger.log();
    auto owner = logger.client();
    ASSERT_TRUE(owner->next("connected"));
    ASSERT_TRUE(backend.stop(0));
    constexpr int kRecords = 6000;
    std::string frames;
    for (int n = 0; n < kRecords; ++n) {
        frames += frameHex(record("record " + std::to_string(n), n == 0 ? "Service" : "Other"));
    }
    owner->command("raw " + frames);
    ASSERT_TRUE(logger.waitForLog("Max Stored Pending Requests reached", 30s)) << logger.log();
    owner->command("close");
    ASSERT_TRUE(logger.waitForLog("Flush is finished with error:", 30s)) << logger.log();
    ASSERT_TRUE(backend.start(0));
    // Read what the stand-in reports meanwhile: it answers only as fast as
    // its reports are taken.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            backend.poll();
            return logger.process().wait(0ms).has_value();
        },
        60s))
        << logger.log();
    EXPECT_EQ(logger.exitCode(), 0) << logger.log();

    const std::string log = logger.log();
    const std::regex counted("Records not sent: 0 kept when the process ended, (\\d+) dropped while 51 batches were kept");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match, counted)) << log;
    const std::size_t dropped = std::stoul(match[1].str());
    const auto sent = uploads(backend);
    const std::size_t arrived = recordsOf(sent).size();
    // The dropped may count a few of the logger's own lines too.
    EXPECT_GE(arrived + dropped, static_cast<std::size_t>(kRecords)) << log;
    EXPECT_LE(arrived + dropped, static_cast<std::size_t>(kRecords) + 5);
    // Every kept batch arrives (the service was out from the start, so
    // nothing else carried records, and the flush's own batch found the store
    // full). A batch the send timer took while the records were still being
    // read holds fewer than a hundred, so the records alone do not tell it.
    const auto batches = std::count_if(sent.begin(), sent.end(),
                                       [](const auto& upload) { return !recordsOf({upload}).empty(); });
    EXPECT_EQ(batches, 51) << log;
}

// SIGTERM and the start-up check end the process as the owner's end does:
// what it holds goes out first.
TEST_F(LoggerProcessTest, TerminationAndTheStartupCheckSendWhatIsHeldBeforeExitZero) {
    ASSERT_TRUE(logger.start()) << logger.log();
    auto owner = logger.client();
    ASSERT_TRUE(owner->next("connected"));
    for (int n = 0; n < 7; ++n) {
        owner->send(record("record " + std::to_string(n)));
    }
    ASSERT_TRUE(logger.waitForLog("Identified owner process local socket."));
    logger.process().kill(SIGTERM);
    EXPECT_EQ(logger.exitCode(), 0);
    EXPECT_EQ(recordsOf(uploads(backend)), numbered(7));
    EXPECT_NE(logger.log().find("Termination requested"), std::string::npos);

    LogCollectionBackend quiet{{LogCollectionBackend::Listener::Plain}};
    LoggerInstall unowned{quiet};
    ASSERT_TRUE(unowned.start({"-TestLoggerProcessOwnerWaitMs", "1500", "-LogLevel", "verbose"}));
    // A client that is no owner does not count.
    auto other = unowned.client();
    ASSERT_TRUE(other->next("connected"));
    other->send(record("not the owner", "Metrics"));
    EXPECT_EQ(unowned.exitCode(), 0);
    EXPECT_EQ(recordsOf(uploads(quiet), "not the owner"), std::vector<std::string>{"not the owner"});
    EXPECT_NE(unowned.log().find("No connection arrived after startup for 1500 Ms, exit program"),
              std::string::npos);
    // A level that is no number keeps the default, Info: no Debug line.
    EXPECT_NE(unowned.log().find("LogLevel is no decimal number, the level stays 2 instead of \"verbose\""),
              std::string::npos);
    EXPECT_EQ(unowned.log().find("][Debug]["), std::string::npos);
}

// A logger of an installation of this name that is starting right now holds
// the segment: this one goes at once.
TEST_F(LoggerProcessTest, ASecondLoggerStartingAtTheSameMomentGoesAtOnce) {
    QSharedMemory segment(QStringLiteral("53b557a4-2a61-11eb-adc1-0242ac120002") +
                          QString::fromStdString(fs::path(logger.install()).filename().string()));
    ASSERT_TRUE(segment.create(512));
    testsupport::Subprocess second({logger.install() + "/" + kProgram});
    const auto status = second.wait(20s);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(logger.log().find("Can't start more than one instance of the application."), std::string::npos);
    EXPECT_EQ(logger.log().find("Socket server is listening."), std::string::npos);
}

// A failure of a new kind reaches the owner once; a client of another user
// reaches nothing: the socket's folder keeps it out.
TEST_F(LoggerProcessTest, TheOwnerHearsOfAFailureOnceAndAnotherUserCannotConnect) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root";
    }
    ASSERT_TRUE(logger.start()) << logger.log();
    auto owner = logger.client();
    ASSERT_TRUE(owner->next("connected"));
    auto stranger = logger.client({"--uid", std::to_string(testsupport::kOtherUserId)});
    EXPECT_TRUE(stranger->next("refused EACCES"));

    ASSERT_TRUE(backend.stop(0));
    // In one write: a "sent" awaited after each would pass over the frame
    // that comes back meanwhile.
    std::string frames;
    for (int n = 0; n < 300; ++n) {
        frames += frameHex(record("record " + std::to_string(n), n == 0 ? "Service" : "Other"));
    }
    owner->command("raw " + frames);
    const auto failure = owner->next("frame", 20s);
    ASSERT_TRUE(failure) << logger.log();
    EXPECT_EQ(testsupport::frameText(*failure), "LoggerProcess Query Error Occured, error: ConnectionRefusedError");
    EXPECT_FALSE(owner->next("frame", 2s)) << "only once";
}

// A socket left by a logger that died is taken over; a second logger of the
// installation leaves the running one alone.
TEST_F(LoggerProcessTest, AStaleSocketIsTakenOverAndARunningLoggerKeepsItsOwn) {
    {
        SocketPeer dead({"listen", logger.socket()});
        ASSERT_TRUE(dead.next("listening"));
        dead.kill();
    }
    ASSERT_TRUE(fs::exists(logger.socket()));
    ASSERT_TRUE(logger.start()) << logger.log();
    EXPECT_NE(logger.log().find("Successfully removed used socket server, socket server is listening"),
              std::string::npos);

    testsupport::Subprocess second({logger.install() + "/" + kProgram});
    ASSERT_TRUE(logger.waitForLog("Failed to start socket server listening, error: another server is listening under"))
        << logger.log();
    auto owner = logger.client();
    ASSERT_TRUE(owner->next("connected"));
    owner->send(record("record 0"));
    owner->command("close");
    EXPECT_EQ(logger.exitCode(), 0);
    EXPECT_EQ(recordsOf(uploads(backend)), numbered(1));
    second.kill(SIGTERM);
    const auto status = second.wait(20s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// A role restarted while the logger of its predecessor still runs starts a
// logger that finds the socket taken: it listens once the other has gone,
// meets its own role there and ends with it, rather than outliving it.
TEST_F(LoggerProcessTest, ALoggerThatFoundTheSocketTakenListensOnceTheOtherEndsAndEndsWithItsOwner) {
    // Both loggers write the one log of the installation.
    const auto times = [&](const std::string& text) {
        const std::string log = logger.log();
        std::size_t found = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) {
            ++found;
        }
        return found;
    };
    ASSERT_TRUE(logger.start()) << logger.log();
    auto first = logger.client();
    ASSERT_TRUE(first->next("connected"));
    first->send(record("record 0"));
    ASSERT_TRUE(logger.waitForLog("Identified owner process local socket."));

    // Its start-up check is far off: only its owner's end may end it.
    testsupport::Subprocess second({logger.install() + "/" + kProgram, "-TestLoggerProcessOwnerWaitMs", "120000"});
    ASSERT_TRUE(logger.waitForLog("Failed to start socket server listening, error: another server is listening under"))
        << logger.log();
    first->command("close");
    EXPECT_EQ(logger.exitCode(), 0);

    ASSERT_TRUE(testsupport::waitFor([&] { return times("Socket server is listening.") == 2; }, 10s)) << logger.log();
    auto restarted = logger.client();
    ASSERT_TRUE(restarted->next("connected"));
    restarted->send(record("record 1"));
    ASSERT_TRUE(testsupport::waitFor([&] { return times("Identified owner process local socket.") == 2; }, 10s))
        << logger.log();
    restarted->command("close");
    const auto status = second.wait(20s);
    ASSERT_TRUE(status) << "the second logger outlives its owner\n" << logger.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(recordsOf(uploads(backend)), numbered(2));
}

TEST_F(LoggerProcessTest, TheSimulatedCrashLeavesAReport) {
    ASSERT_TRUE(logger.start({"-TestLoggerProcessSimulateCrash", "1"})) << logger.log();
    auto client = logger.client();
    ASSERT_TRUE(client->next("connected"));
    client->send(record("LOGGERPROCESS: SIMULATE LOGGER PROCESS CRASH"));
    const auto status = logger.process().wait(20s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status)) << *status;
    const fs::path database = logger.install() + "/appdata/LoggerProcessCrashReportDB";
    EXPECT_TRUE(testsupport::waitFor([&] {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(database, ignored)) {
            if (entry.is_regular_file() && entry.path().extension() == ".crash") {
                return true;
            }
        }
        return false;
    })) << logger.log();
}

// Two installations in folders of the same name, on one machine: each
// logger gets its own installation's records only.
TEST(LoggerProcesses, InstallationsOfTheSameFolderNameKeepTheirLogsApart) {
    testsupport::TempDir machine;
    LogCollectionBackend firstBackend{{LogCollectionBackend::Listener::Plain}};
    LogCollectionBackend secondBackend{{LogCollectionBackend::Listener::Plain}};
    LoggerInstall first{firstBackend, machine.path(), "Solvane Support"};
    LoggerInstall second{secondBackend, machine.path(), "Solvane Support"};
    ASSERT_NE(first.socket(), second.socket());
    ASSERT_TRUE(first.start()) << first.log();
    ASSERT_TRUE(second.start()) << second.log();
    for (auto* logger : {&first, &second}) {
        auto owner = logger->client();
        ASSERT_TRUE(owner->next("connected"));
        owner->send(record("record of " + logger->install()));
        owner->command("close");
        EXPECT_EQ(logger->exitCode(), 0);
    }
    EXPECT_EQ(recordsOf(uploads(firstBackend), "record of"), std::vector<std::string>{"record of " + first.install()});
    EXPECT_EQ(recordsOf(uploads(secondBackend), "record of"),
              std::vector<std::string>{"record of " + second.install()});
}

}  // namespace
