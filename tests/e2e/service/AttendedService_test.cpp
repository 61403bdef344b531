// The attended service's program end to end: registered with our launchctl
// in an installation of its own, connected to the backend stand-in over TLS
// from a test CA, restarted by launchctl after a kill, ended by the
// technician, and with its user interface moving the user's file.
#include "service/session/BackendPeer.h"

#include "support/BundleResourceNames.h"
#include "support/ControlSocketClient.h"
#include "support/RoleInstall.h"
#include "support/SessionBackend.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/WaitFor.h"
#include "support/LaunchRecord.h"
#include "support/LoopbackPort.h"
#include "support/TechnicianConsole.h"
#include "support/XvfbServer.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace p = sessiontest::peer;
using testsupport::SessionBackend;
using Report = SessionBackend::Report;

constexpr const char* kServiceLabel = "com.kelvoro.remotesupport.agent.attended";
const std::string kInstallationId = "e2e" + std::to_string(::getpid());

// The backend's certificate from a CA that only the installation trusts.
struct Pki {
    explicit Pki(const testsupport::TempDir& folder)
        : maker(folder.file("pki")),
          ca(maker.selfSigned("ca", testsupport::CertificateSpec::authority("Quillon Test CA"))),
          server(maker.issue("server", testsupport::CertificateSpec::server("localhost", {"localhost"}, {"127.0.0.1"}),
                             ca)),
          trusted(folder.file("trusted")) {
        fs::create_directories(trusted);
        fs::copy_file(ca.certificate, trusted + "/ca.pem");
    }

    testsupport::TestCertificateMaker maker;
    testsupport::TestCertificate ca;
    testsupport::TestCertificate server;
    std::string trusted;
};

class AttendedServiceTest : public ::testing::Test {
protected:
    // More members of the installation's stand-in settings.
    explicit AttendedServiceTest(std::vector<std::string> standIns = {}) : moreStandIns(std::move(standIns)) {}

    std::string sessionUrl() const { return "wss://localhost:" + std::to_string(backend.port()) + "/session/S-1"; }
    // The backend's message of that member number and table.
    static std::string send(int member, const std::string& table) {
        return R"({"do":"send","payload_type":)" + std::to_string(member) + R"(,"payload":)" + table + "}";
    }
    // How often the text holds what.
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t found = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
            ++found;
        }
        return found;
    }
    bool waitForParam(const char* name, const std::string& value) const {
        return testsupport::waitFor(
            [&] { return testsupport::RoleInstall::memberOf(role.install() + "/params.json", name) == value; }, 30s);
    }

    int listedPid(const std::string& label) const { return role.listedPid(label); }

    // The Mac's announcement on a connection: its session id.
    std::string announcedSession(int connection) {
        const auto found = backend.waitForMessage("ConnectToSession", connection, 60s);
        return found ? backend.reports()[*found].text({"message", "Payload", "SessionId"}) : "";
    }

    const std::vector<std::string> moreStandIns;
    testsupport::TempDir folder;
    Pki pki{folder};
    SessionBackend backend{QUILLON_SESSION_PROTOCOL_PYTHON_DIR, pki.server};
    // What the chat page was opened with, by the program the stand-in hands
    // URLs to.
    std::string opened = folder.file("opened.json");
    testsupport::RoleInstall role{"SolvaneRemoteSupportDaemon",
                                  testsupport::RoleInstall::Options{
                                      {"--throttle-interval", "1"},
                                      {"SolvaneRemoteSupport", "SolvaneRemoteSupportLoggerProcess"},
                                      standIns(),
                                      kInstallationId}};

private:
    std::vector<std::string> standIns() const {
        std::vector<std::string> members{"\"certificateBundle\": \"\"",
                                         "\"certificateFolder\": \"" + pki.trusted + "\"",
                                         "\"openUrlsWith\": [\"/usr/bin/python3\", \"" +
                                             std::string(QUILLON_PEERS_DIR) + "/launch_recorder.py\", \"" + opened +
                                             "\", \"--exit\"]"};
        members.insert(members.end(), moreStandIns.begin(), moreStandIns.end());
        return members;
    }
};

TEST_F(AttendedServiceTest, RegisteredServiceRejoinsAfterAKillAndRemovesItselfWhenTheTechnicianEnds) {
    const std::string url = "wss://localhost:" + std::to_string(backend.port()) + "/session/S-1";
    ASSERT_EQ(role.run({"-SessionId", "S-1", "-WebsocketUrl", url, "-InstallationId", kInstallationId, "-LogLevel", "0"}), 0);
    ASSERT_EQ(announcedSession(1), "S-1") << role.log();
    ASSERT_TRUE(backend.command(SessionBackend::accept({})));
    const int first = listedPid(kServiceLabel);
    ASSERT_GT(first, 0);

    // launchd's KeepAlive brings a killed instance back after the throttle;
    // the session is found again from the parameter file.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_EQ(announcedSession(2), "S-1") << role.log();
    const int second = listedPid(kServiceLabel);
    EXPECT_NE(second, first);
    EXPECT_GT(second, 0);
    EXPECT_EQ(backend.reports()[*backend.waitFor([](const Report& r) { return r.kind() == "open" && r.connection() == 2; }, 0ms)]
                  .text({"path"}),
              "/session/S-1");
    const std::string log = role.log();
    EXPECT_EQ(log.find("Session initialization by PIN code"), std::string::npos);
    EXPECT_EQ(log.find("Init session failed."), std::string::npos);
    ASSERT_TRUE(backend.command(SessionBackend::accept({})));

    // The technician ends the session: the service tells the backend, and
    // the installation goes with its registrations.
    ASSERT_TRUE(backend.command(SessionBackend::event(p::endedEvent("e-9", 9000, 1))));
    EXPECT_TRUE(backend.waitForMessage("CustomerSessionEnd", 2, 20s));
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(second); }, 30s));
    const bool removed = testsupport::waitFor([&] { return !fs::exists(role.install()); }, 10s);
    std::string left;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(role.install(), ignored)) {
        left += " " + entry.path().filename().string();
    }
    EXPECT_TRUE(removed) << "left:" << left;
    EXPECT_FALSE(fs::exists(role.file("files/Library/LaunchAgents/" + std::string(kServiceLabel) + ".plist")));
    EXPECT_FALSE(fs::exists(role.file("files/Library/LaunchAgents/com.kelvoro.remotesupport.agent.AttendedUi.plist")));
    std::string listed;
    role.launchctl({"list"}, &listed);
    EXPECT_EQ(listed, "PID\tStatus\tLabel\n");
}

// The console refuses every media offer: remote control fails and asks for
// a restart, which the service's unsuccessful end gets from launchd's
// KeepAlive; the service comes back into the session and tries again. From
// the tenth failure on, the session goes on without remote control.
TEST_F(AttendedServiceTest, AFailedRemoteControlBringsTheServiceBackUntilTheTenthTime) {
    // Eight failures in earlier runs, kept in the parameter file.
    ASSERT_EQ(role.run({"-SessionId", "S-1", "-WebsocketUrl", sessionUrl(), "-InstallationId", kInstallationId,
                        "-AllPermissionsGranted", "1", "-RestartedAfterFatalError", "8", "-LogLevel", "0"}),
              0);
    // Nothing listens there.
    const std::string refused = "{\"type\":\"offer\",\"data\":\"a=endpoint:ws://127.0.0.1:" +
                                std::to_string(testsupport::freeLoopbackPort()) +
                                "/media\\r\\na=ice-ufrag:x1\\r\\n\"}";
    const auto offer = [&] {
        return backend.command(send(5, p::table("Channels.BackendToApplet.MediaMessage",
                                                R"("sessionId":"S-1","sender":"Tess","text":)" +
                                                    testsupport::jsonString(refused))));
    };
    int pid = 0;
    for (int connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE(connection);
        ASSERT_EQ(announcedSession(connection), "S-1") << role.logs();
        ASSERT_TRUE(backend.command(SessionBackend::accept({})));
        ASSERT_TRUE(testsupport::waitFor([&] { return role.log().find("initialized") != std::string::npos; }, 30s));
        pid = listedPid(kServiceLabel);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(offer());
        ASSERT_TRUE(backend.waitForMessage("ComponentFailure", connection, 30s)) << role.logs();
    }
    ASSERT_TRUE(waitForParam("RestartedAfterFatalError", "10"));
    const std::string log = role.logs();
    EXPECT_EQ(count(log, "Quit with reason: RcFailed"), 1u) << log;
    EXPECT_EQ(count(log, "The service ends to be started again"), 1u);
    EXPECT_NE(log.find("required action: Restart, count: 10"), std::string::npos);
    // The tenth: no restart, the session goes on.
    EXPECT_FALSE(backend.waitForMessage("ConnectToSession", 3, 5s));
    EXPECT_EQ(listedPid(kServiceLabel), pid);
    EXPECT_TRUE(testsupport::processRuns(pid));
}

// The Mac's screen a real X display, which dies mid-session.
struct XScreen {
    testsupport::XvfbServer xvfb{640, 480};
};

class AttendedServiceOnXTest : private XScreen, public AttendedServiceTest {
protected:
    AttendedServiceOnXTest() : AttendedServiceTest({"\"xDisplay\": \"" + xvfb.name() + "\""}) {}

    testsupport::TechnicianConsole console{QUILLON_DATA_CHANNEL_PYTHON_DIR};
    using XScreen::xvfb;
};

// The capture's connection outlives the X server: the service reports the
// failure to the backend as remote control's and ends for launchd to start
// it again, with its own exit code, not Xlib's.
TEST_F(AttendedServiceOnXTest, AnXServerKilledMidSessionIsReportedAsACaptureFailure) {
    ASSERT_EQ(role.run({"-SessionId", "S-1", "-WebsocketUrl", sessionUrl(), "-InstallationId", kInstallationId,
                        "-AllPermissionsGranted", "1", "-LogLevel", "0"}),
              0);
    ASSERT_EQ(announcedSession(1), "S-1") << role.logs();
    ASSERT_TRUE(backend.command(SessionBackend::accept({})));
    ASSERT_TRUE(testsupport::waitFor([&] { return role.log().find("initialized") != std::string::npos; }, 30s));
    const int pid = listedPid(kServiceLabel);
    ASSERT_GT(pid, 0);

    // The technician's console offers the call through the backend; the
    // Mac's answer goes back the same way, and the picture comes.
    ASSERT_TRUE(backend.command(send(5, p::table("Channels.BackendToApplet.MediaMessage",
                                                 R"("sessionId":"S-1","sender":"Tess","text":)" +
                                                     testsupport::jsonString(console.offer())))));
    const auto answer = backend.waitForMessage("MediaMessage", 1, 30s);
    ASSERT_TRUE(answer) << role.logs();
    ASSERT_TRUE(console.answer(backend.reports()[*answer].text({"message", "Payload", "Command", "Body", "Text"})));
    ASSERT_TRUE(console.waitForKind("connected", 20s));
    ASSERT_TRUE(console.waitForKind("frame", 20s)) << role.logs();

    xvfb.kill();
    ASSERT_TRUE(backend.waitForMessage("ComponentFailure", 1, 30s)) << role.logs();
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(pid); }, 30s)) << role.logs();
    const std::string log = role.logs();
    EXPECT_NE(log.find("Fatal error occured, type: InitFailed, component: RemoteControl, required action: Restart"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Quit with reason: RcFailed"), std::string::npos);
    EXPECT_NE(log.find("The service ends to be started again"), std::string::npos);
    EXPECT_EQ(log.find("XIO"), std::string::npos);
}

// The technician restarts the Mac: the service notes the restart, ends the
// session for it and asks the system to restart (the stand-in only records
// it). At the next boot launchd starts the registered service again, which
// rejoins the session and opens the chat page once, at its first connection.
TEST_F(AttendedServiceTest, RebootRequestRestartsAndTheServiceRejoinsWithTheChatPage) {
    ASSERT_EQ(role.run({"-SessionId", "S-1", "-WebsocketUrl", sessionUrl(), "-ChatUrl", "https://chat.quillon.test/s/S-1",
                        "-InstallationId", kInstallationId, "-LogLevel", "0"}),
              0);
    ASSERT_EQ(announcedSession(1), "S-1") << role.log();
    ASSERT_TRUE(backend.command(SessionBackend::accept({})));
    const int first = listedPid(kServiceLabel);
    ASSERT_GT(first, 0);

    ASSERT_TRUE(backend.command(send(6, p::table("Channels.BackendToApplet.RebootRequest", R"("mode":0)"))));
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(first); }, 30s)) << role.log();
    EXPECT_EQ(testsupport::RoleInstall::memberOf(role.install() + "/params.json", "Rebooted"), "1");
    const std::string before = role.log();
    EXPECT_EQ(count(before, "reboot request received, mode: Normal"), 1u) << before;
    EXPECT_EQ(count(before, "Quit with reason: AgentRebootRequest"), 1u);
    EXPECT_EQ(count(before, "computer is going to restart"), 1u);
    EXPECT_FALSE(fs::exists(opened));
    // Nothing starts it again before the boot: it ended as it should.
    EXPECT_EQ(listedPid(kServiceLabel), 0);

    ASSERT_EQ(role.launchctl({"boot", role.file("files/Library/LaunchAgents")}), 0);
    ASSERT_EQ(announcedSession(2), "S-1") << role.log();
    ASSERT_TRUE(waitForParam("Rebooted", "0")) << role.log();
    ASSERT_TRUE(testsupport::waitFor([&] { return fs::exists(opened); }, 20s));
    EXPECT_NE(testsupport::readFile(opened).find("\"https://chat.quillon.test/s/S-1\"]"), std::string::npos)
        << testsupport::readFile(opened);

    // A later connection opens nothing.
    ASSERT_TRUE(backend.command(R"({"do":"drop"})"));
    ASSERT_EQ(announcedSession(3), "S-1") << role.log();
    EXPECT_EQ(count(testsupport::readFile(opened + ".starts"), "\n"), 1u);
    EXPECT_EQ(count(role.log(), "opening url: 'https://chat.quillon.test/s/S-1'"), 1u);
}

// The technician switches the session to service mode: the service relaunches
// itself with administrator rights (here, as root, directly), which registers
// it as a daemon with our launchctl; the session ends for the restart as a
// service, and the daemon rejoins it in service mode.
TEST_F(AttendedServiceTest, ServiceModeRelaunchRegistersTheDaemonWhichRejoins) {
    fs::create_directories(role.file("files/Library/LaunchDaemons"));
    ASSERT_EQ(role.run({"-SessionId", "S-1", "-WebsocketUrl", sessionUrl(), "-InstallationId", kInstallationId,
                        "-LogLevel", "0"}),
              0);
    ASSERT_EQ(announcedSession(1), "S-1") << role.log();
    ASSERT_TRUE(backend.command(SessionBackend::accept({})));
    ASSERT_TRUE(backend.command(SessionBackend::event(p::pickedUpEvent("e-1", 1000, "Tess"))));
    const int agent = listedPid(kServiceLabel);
    ASSERT_GT(agent, 0);

    const std::string request = p::table(
        "Customer.CustomerCommands.CustomerCommandPayload",
        R"("command_type":3,"command":)" +
            p::table("Customer.CustomerCommands.ServiceModeRequest", R"("userName":"admin","password":"pa55word")"));
    ASSERT_TRUE(backend.command(send(7, request)));
    const auto announced = backend.waitForMessage("ConnectToSession", 2, 90s);
    ASSERT_TRUE(announced) << role.logs();
    EXPECT_EQ(backend.reports()[*announced].text({"message", "Payload", "SessionId"}), "S-1");
    const auto* serviceMode = backend.reports()[*announced].at({"message", "Payload", "IsServiceMode"});
    ASSERT_NE(serviceMode, nullptr) << backend.reports()[*announced].line();
    EXPECT_TRUE(serviceMode->IsBool() && serviceMode->GetBool()) << backend.reports()[*announced].line();
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(agent); }, 30s));
    std::size_t daemons = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(role.file("files/Library/LaunchDaemons"), ignored)) {
        daemons += entry.path().extension() == ".plist";
    }
    EXPECT_EQ(daemons, 1u) << "the daemon's property list";

    const std::string log = role.logs();
    EXPECT_NE(log.find("Starting service mode elevation."), std::string::npos);
    EXPECT_NE(log.find("return code: 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Quit with reason: RestartAsService"), std::string::npos);
    EXPECT_EQ(log.find("pa55word"), std::string::npos);
    const auto names = backend.receivedNames(1);
    EXPECT_NE(std::find(names.begin(), names.end(), "ServiceStatus"), names.end()) << "ElevationStarted";
}

// A file the user offers in the chat window, end to end: the service
// announces it, the backend confirms it, the file goes up to the session's
// file-transfer address, and the end of the upload and of the technician's
// download of it read as one "sent" row naming the file; a folder the user
// picks is never announced and reads as not sent.
std::string lines(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) {
        text += row + "\n";
    }
    return text;
}

class AttendedServiceFilesTest : public ::testing::Test {
protected:
    static constexpr const char* kTransferEvent = "QuillonProtocol_FileTransfer_FileTransferEvents_FileTransferEventPayload";

    // The user interface with its windows and its control socket.
    static testsupport::RoleInstall::Options options(const Pki& pki) {
        testsupport::RoleInstall::Options options{
            {"--throttle-interval", "1"},
            {"SolvaneRemoteSupport", "SolvaneRemoteSupportLoggerProcess"},
            {"\"certificateBundle\": \"\"", "\"certificateFolder\": \"" + pki.trusted + "\"",
             "\"controlSocket\": true"},
            kInstallationId};
        const std::vector<std::string> names = testsupport::bundleResourceNames();
        options.programs.insert(options.programs.end(), names.begin(), names.end());
        return options;
    }

    std::string socket() const { return role.install() + "/appdata/AttendedUi.control/socket"; }
    testsupport::ControlAnswer request(const std::string& text) const {
        return testsupport::controlRequest(socket(), text);
    }
    bool visible(const char* identifier) const { return testsupport::windowVisible(socket(), identifier); }
    // The user picks the path in the chat window's open panel.
    void userSends(const std::string& path) const {
        EXPECT_TRUE(testsupport::chooseInOpenPanel(socket(), "MainWindowController", "sendFile", path)) << path;
    }
    // The texts of the chat window's rows of that kind ("system", "agent").
    std::vector<std::string> rows(const std::string& kind) const {
        std::vector<std::string> texts;
        const auto answer = request(R"({"command": "conversation"})");
        if (answer.ok()) {
            for (const auto& row : answer.json["rows"].GetArray()) {
                if (row["kind"].GetString() == kind) {
                    texts.emplace_back(row["text"].GetString());
                }
            }
        }
        return texts;
    }
    std::vector<std::string> systemRows() const { return rows("system"); }
    std::string transferEvent(int kind, const std::string& guid, const std::string& fields = "") const {
        return SessionBackend::event(p::fileTransferEvent("ft-" + std::to_string(kind), kind,
                                                          R"("guid":")" + guid + '"' + fields));
    }

    testsupport::TempDir folder;
    Pki pki{folder};
    SessionBackend backend{QUILLON_SESSION_PROTOCOL_PYTHON_DIR, pki.server, {true}};
    testsupport::RoleInstall role{"SolvaneRemoteSupportDaemon", options(pki)};
};

TEST_F(AttendedServiceFilesTest, AnUploadAndItsDownloadReadAsSentWithTheNameAndAFolderAsNotSent) {
    const std::string transfers = "https://localhost:" + std::to_string(backend.restPort()) + "/ft";
    ASSERT_EQ(role.run({"-SessionId", "S-1", "-WebsocketUrl",
                        "wss://localhost:" + std::to_string(backend.port()) + "/session/S-1", "-FileTransferUrl",
                        transfers, "-ChatEnabled", "true", "-InstallationId", kInstallationId, "-LogLevel", "0"}),
              0);
    ASSERT_TRUE(backend.waitForMessage("ConnectToSession", 1, 60s)) << role.log();
    ASSERT_TRUE(backend.command(SessionBackend::accept({p::pickedUpEvent("e-1", 1000, "Tess")})));
    ASSERT_TRUE(testsupport::waitFor([&] { return visible("MainWindowController"); }, 30s)) << role.logs();

    const std::string file = folder.write("report of the day.txt", "the day's report\n");
    userSends(file);
    const auto announced = backend.waitForMessage(kTransferEvent, 1, 20s);
    ASSERT_TRUE(announced) << lines(backend.receivedNames(1));
    const auto& offer = backend.reports()[*announced];
    const std::string guid = offer.text({"message", "Payload", "Command", "Kind", "Guid"});
    ASSERT_FALSE(guid.empty()) << offer.line();
    EXPECT_EQ(offer.text({"message", "Payload", "Command", "Kind", "Name"}), "report of the day.txt") << offer.line();

    // The backend confirms the offer: the file goes up, then its end.
    ASSERT_TRUE(backend.command(SessionBackend::answer("Upload", 200, "")));
    ASSERT_TRUE(backend.command(transferEvent(1, guid, R"(,"name":"report of the day.txt","sizeKiB":0,"source":0)")));
    const auto upload = backend.waitFor(
        [](const SessionBackend::Report& r) { return r.kind() == "request" && r.text({"endpoint"}) == "Upload"; }, 30s);
    ASSERT_TRUE(upload) << role.logs();
    EXPECT_EQ(backend.reports()[*upload].text({"method"}), "PUT");
    EXPECT_EQ(backend.reports()[*upload].text({"query", "guid"}), guid);
    EXPECT_NE(backend.reports()[*upload].text({"body"}).find("the day's report"), std::string::npos);
    ASSERT_TRUE(backend.waitForMessage(kTransferEvent, 1, 20s, *announced + 1)) << role.logs();

    // The backend's end of the upload, then the technician's download of it.
    for (const int kind : {2, 3, 5}) {
        ASSERT_TRUE(backend.command(transferEvent(kind, guid)));
    }
    const std::vector<std::string> sent{"The file report of the day.txt was sent."};
    EXPECT_TRUE(testsupport::waitFor([&] { return systemRows() == sent; }, 20s)) << lines(systemRows());
    // A chat line the technician sends after the download's end reaches the
    // window after anything that end shows.
    ASSERT_TRUE(backend.command(SessionBackend::event(p::chatEvent("c-1", 2000, 1, "did it arrive?"))));
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const auto technician = rows("agent");
            return std::any_of(technician.begin(), technician.end(),
                               [](const std::string& text) { return text.find("did it arrive?") != std::string::npos; });
        },
        20s))
        << role.logs();
    EXPECT_EQ(systemRows(), sent) << "the download's end shows nothing more";

    // A folder: not announced, told as not sent.
    const std::size_t before = backend.reports().size();
    userSends(folder.path());
    const std::string name = fs::path(folder.path()).filename().string();
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return systemRows().size() == 2 && systemRows()[1] == "The file " + name + " could not be sent."; }, 20s))
        << lines(systemRows());
    EXPECT_FALSE(backend.waitForMessage(kTransferEvent, 1, 2s, before));
}

}  // namespace
