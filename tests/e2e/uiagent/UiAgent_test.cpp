// The UI agent's program end to end in a temporary installation, against a
// scripted daemon (the IPC peer program as "Unattended", or
// "CustomerAttendedApp" offline): its status-bar menu and dialogs answered
// through the control socket send what the user chose (the join item only
// once the daemon is connected, and a code it never acknowledges is told in
// an alert), one agent runs per installation, and a daemon out of reach
// for more than 10 s makes it remove its own launch agent and end.
#include "AgentControl.h"
#include "interprocess/IpcMessage.h"
#include "support/BundleResourceNames.h"
#include "support/ControlSocketClient.h"
#include "support/IpcPeerProcess.h"
#include "support/RoleInstall.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/interprocess/QueuePrefix.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ipc = interprocess::ipcmessages;
using interprocess::IpcMessage;
using testsupport::IpcPeerProcess;
using namespace std::chrono_literals;

constexpr const char* kProgram = "KelvoroRemoteSupportUnattended";
constexpr const char* kAgentLabel = "com.kelvoro.remotesupport.agent.UnattendedUi";

template <typename Message>
std::string text(const Message& message) {
    IpcMessage envelope;
    envelope.message = message;
    return IpcMessage::ToString(envelope);
}

// One installation of the agent, its parameter file beside it naming the
// installation and whether the daemon is offline, and logging everything.
class AgentInstall {
public:
    // `members` are more of the parameter file's ("\"Name\": value, ").
    explicit AgentInstall(bool offline, const std::string& members = "")
        : _offline(offline), _role(kProgram, options(_prefix.text())) {
        std::ofstream(_role.install() + "/unattended.json")
            << "{" << members << "\"InstallationId\": \"" << _prefix.text()
            << "\", \"Offline\": " << (offline ? "true" : "false") << ", \"LogLevel\": 0}";
    }

    const std::string& id() const { return _prefix.text(); }
    const testsupport::RoleInstall& role() const { return _role; }
    std::string ownRole() const { return _offline ? "CustomerAttendedAppUi" : "UnattendedUi"; }
    std::string daemonRole() const { return _offline ? "CustomerAttendedApp" : "Unattended"; }

    std::unique_ptr<testsupport::Subprocess> start(const std::vector<std::string>& arguments = {}) const {
        std::vector<std::string> command{_role.program()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<testsupport::Subprocess>(command);
    }
    std::unique_ptr<IpcPeerProcess> startDaemon() const {
        auto daemon = std::make_unique<IpcPeerProcess>(id(), daemonRole());
        EXPECT_TRUE(daemon->waitFor("listening " + daemonRole()));
        return daemon;
    }
    void send(IpcPeerProcess& daemon, const std::string& payload) const {
        daemon.command("send " + ownRole() + " " + payload);
    }
    std::string got(const std::string& payload) const { return "got " + ownRole() + " " + payload; }

    // Its menu and windows through the control socket.
    const testsupport::AgentControl& control() const { return _control; }

private:
    static testsupport::RoleInstall::Options options(const std::string& id) {
        testsupport::RoleInstall::Options options;
        options.programs = testsupport::bundleResourceNames();
        options.standIns = {"\"controlSocket\": true", "\"macosVersion\": \"10.13\""};
        options.installationId = id;
        return options;
    }
    testsupport::QueuePrefix _prefix;
    bool _offline;
    testsupport::RoleInstall _role;
    testsupport::AgentControl _control{_role.install() + "/appdata"};
};

std::size_t count(const std::vector<std::string>& lines, const std::string& part) {
    std::size_t found = 0;
    for (const auto& line : lines) {
        found += line.find(part) != std::string::npos ? 1 : 0;
    }
    return found;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

bool exitedWith(testsupport::Subprocess& process, int code, std::chrono::milliseconds limit) {
    const auto status = process.wait(limit);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

TEST(UiAgent, OfflineItJoinsASessionByNineDigitsAndAsksBeforeUninstalling) {
    AgentInstall install(true);
    auto daemon = install.startDaemon();
    auto agent = install.start();
    ASSERT_TRUE(daemon->waitFor("connected CustomerAttendedAppUi"));
    const std::string join = "Join a Session\xe2\x80\xa6";
    ASSERT_TRUE(testsupport::waitFor([&] { return install.control().menuItem(join) == "enabled"; }, 20s));

    // A second agent of the installation exits at once; the first runs on.
    auto second = install.start();
    EXPECT_TRUE(exitedWith(*second, 1, 20s));

    for (const std::string code : {"12345678", "1234567890", "1234a6789", "1234 6789", "", "918273645"}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(install.control().choose(join).ok());
        ASSERT_TRUE(install.control().waitForWindow("JoinSessionWindowController"));
        EXPECT_TRUE(install.control().type("JoinSessionWindowController", "inputPinCode", code));
        EXPECT_TRUE(install.control().click("JoinSessionWindowController", "buttonOk"));
        ASSERT_TRUE(install.control().waitForWindow("JoinSessionWindowController", false));
    }
    // Cancel sends nothing, whatever was typed.
    ASSERT_TRUE(install.control().choose(join).ok());
    ASSERT_TRUE(install.control().waitForWindow("JoinSessionWindowController"));
    EXPECT_TRUE(install.control().type("JoinSessionWindowController", "inputPinCode", "111222333"));
    EXPECT_TRUE(install.control().click("JoinSessionWindowController", "buttonCancel"));
    EXPECT_TRUE(daemon->waitFor(install.got(text(ipc::CustomerJoinSessionRequest{"918273645"}))));

    // A running session disables the item, its end enables it again.
    install.send(*daemon, text(ipc::SessionStateChanged{true}));
    EXPECT_TRUE(testsupport::waitFor([&] { return install.control().menuItem(join) == "disabled"; }, 20s));
    install.send(*daemon, text(ipc::SessionStateChanged{false}));
    EXPECT_TRUE(testsupport::waitFor([&] { return install.control().menuItem(join) == "enabled"; }, 20s));

    // The uninstall alert is modal: the choice waits for its answer, given
    // from another connection. The first button sends nothing, the second
    // the request.
    for (const char* button : {"button1", "button2"}) {
        auto chosen = std::async(std::launch::async, [&] { return install.control().choose("Uninstall"); });
        ASSERT_TRUE(install.control().waitForWindow("alert"));
        EXPECT_TRUE(install.control().click("alert", button));
        EXPECT_TRUE(chosen.get().ok());
    }
    EXPECT_TRUE(daemon->waitFor(install.got(text(ipc::CustomerUninstallRequest{}))));
    // Only the nine-digit code went out.
    EXPECT_EQ(count(daemon->read(install.got("")), "CustomerJoinSessionRequest"), 1u);

    install.send(*daemon, text(ipc::QuitRequest{true, false}));
    EXPECT_TRUE(exitedWith(*agent, 0, 20s));
    const std::string log = install.role().log();
    EXPECT_EQ(log.find("918273645"), std::string::npos) << log;
    EXPECT_NE(log.find("\"pinCode\":\"***\""), std::string::npos) << log;
    EXPECT_NE(log.find("ui over and out"), std::string::npos) << log;
}

TEST(UiAgent, OfflineTheJoinItemWaitsForTheDaemonAndACodeItNeverAcknowledgesIsToldToTheUser) {
    AgentInstall install(true);
    auto agent = install.start();
    const std::string join = "Join a Session\xe2\x80\xa6";
    // No daemon yet: the item is there but cannot be chosen.
    ASSERT_TRUE(testsupport::waitFor([&] { return install.control().menuItem(join) != "none"; }, 8s));
    EXPECT_EQ(install.control().menuItem(join), "disabled");
    const auto chosen = install.control().choose(join);
    ASSERT_TRUE(chosen.ok());
    EXPECT_FALSE(chosen.json["taken"].GetBool());
    auto daemon = install.startDaemon();
    ASSERT_TRUE(daemon->waitFor("connected CustomerAttendedAppUi"));
    ASSERT_TRUE(testsupport::waitFor([&] { return install.control().menuItem(join) == "enabled"; }, 20s));

    // A frozen daemon acknowledges nothing: once the IPC layer gives up, an
    // alert tells the user, and its OK closes it.
    daemon->signal(SIGSTOP);
    ASSERT_TRUE(install.control().choose(join).ok());
    ASSERT_TRUE(install.control().waitForWindow("JoinSessionWindowController"));
    EXPECT_TRUE(install.control().type("JoinSessionWindowController", "inputPinCode", "918273645"));
    auto clicked = std::async(std::launch::async, [&] {
        return install.control().click("JoinSessionWindowController", "buttonOk");
    });
    ASSERT_TRUE(install.control().waitForWindow("alert"));
    EXPECT_EQ(install.control().viewValue("alert", "messageText"), "Your request could not be sent.");
    EXPECT_TRUE(install.control().click("alert", "button1"));
    EXPECT_TRUE(clicked.get());
    EXPECT_TRUE(install.control().waitForWindow("alert", false));
    daemon->signal(SIGCONT);

    install.send(*daemon, text(ipc::QuitRequest{true, false}));
    EXPECT_TRUE(exitedWith(*agent, 0, 20s));
    const std::string log = install.role().log();
    EXPECT_NE(log.find("the daemon did not acknowledge the request; the user is told"), std::string::npos) << log;
}

TEST(UiAgent, OnlineItHidesTheJoinItemAndAsksForProxyCredentialsOneDialogAtATime) {
    AgentInstall install(false);
    auto daemon = install.startDaemon();
    auto agent = install.start();
    ASSERT_TRUE(daemon->waitFor("connected UnattendedUi"));
    ASSERT_TRUE(testsupport::waitFor([&] { return install.control().menuItem("Uninstall") == "enabled"; }, 20s));
    EXPECT_EQ(install.control().menuItem("Join a Session\xe2\x80\xa6"), "hidden");

    install.send(*daemon, text(ipc::ProxyPasswordRequest{"proxy.example:3128", "daemon"}));
    ASSERT_TRUE(install.control().waitForWindow("CredentialsWindowController"));
    // A second request while the dialog is open shows nothing. The dialog
    // is answered once the agent has handled it.
    install.send(*daemon, text(ipc::ProxyPasswordRequest{"other.example:8080", "daemon"}));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return count(lines(install.role().log()), "- DispatchIpcMessage()") == 2; }, 20s));
    EXPECT_TRUE(install.control().type("CredentialsWindowController", "inputUsername", "alice"));
    EXPECT_TRUE(install.control().type("CredentialsWindowController", "inputPassword", "pw-Kd93"));
    EXPECT_TRUE(install.control().click("CredentialsWindowController", "buttonOk"));
    ipc::ProxyPasswordResponse typed;
    typed.username = L"alice";
    typed.password = L"pw-Kd93";
    EXPECT_TRUE(daemon->waitFor(install.got(text(typed))));
    ASSERT_TRUE(install.control().waitForWindow("CredentialsWindowController", false));

    install.send(*daemon, text(ipc::ProxyPasswordRequest{"proxy.example:3128", "daemon"}));
    ASSERT_TRUE(install.control().waitForWindow("CredentialsWindowController"));
    EXPECT_TRUE(install.control().type("CredentialsWindowController", "inputPassword", "typed-Rw55"));
    EXPECT_TRUE(install.control().click("CredentialsWindowController", "buttonCancel"));
    EXPECT_TRUE(daemon->waitFor(install.got(text(ipc::ProxyPasswordResponse{}))));

    install.send(*daemon, text(ipc::QuitRequest{}));
    EXPECT_TRUE(exitedWith(*agent, 0, 20s));
    // Two answers, one per dialog shown.
    EXPECT_EQ(count(daemon->read(install.got("")), "ProxyPasswordResponse"), 2u);
    const std::string log = install.role().log();
    for (const char* secret : {"pw-Kd93", "typed-Rw55"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
    }
    EXPECT_NE(log.find("\"password\":\"***\""), std::string::npos) << log;
}

TEST(UiAgent, OnlyTheCommandLineMovesTheWorkingFolderWhoseSnapshotOutranksIt) {
    testsupport::TempDir elsewhere;
    AgentInstall install(false, "\"WorkFolder\": \"" + elsewhere.file("ignored") + "\", ");
    fs::create_directories(elsewhere.file("ignored"));
    const std::string lock = install.id() + ".lck";
    auto first = install.start();
    EXPECT_TRUE(testsupport::waitFor([&] { return fs::exists(install.role().install() + "/appdata/" + lock); }, 20s));

    // Given on the command line, the working folder holds the lock, so this
    // agent runs beside the first (which ends without a daemon); its snapshot there makes it the offline
    // role whatever the command line says.
    const std::string work = elsewhere.file("work");
    fs::create_directories(work);
    std::ofstream(work + "/mandatory.json") << "{\"Offline\": true}";
    IpcPeerProcess daemon(install.id(), "CustomerAttendedApp");
    ASSERT_TRUE(daemon.waitFor("listening CustomerAttendedApp"));
    auto second = install.start({"-WorkFolder", work, "-Offline", "false"});
    EXPECT_TRUE(daemon.waitFor("connected CustomerAttendedAppUi"));
    EXPECT_TRUE(fs::exists(work + "/" + lock));
    EXPECT_FALSE(fs::exists(elsewhere.file("ignored/" + lock)));
    daemon.command("send CustomerAttendedAppUi " + text(ipc::QuitRequest{}));
    EXPECT_TRUE(exitedWith(*second, 0, 20s));
}

// The job as a launch agent of the installation, loaded but not started by
// our launchctl: the agent runs as the test's child, so that its exit code
// can be read.
std::string registerAgent(const AgentInstall& install) {
    const std::string plist = install.role().file(std::string("files/Library/LaunchAgents/") + kAgentLabel + ".plist");
    std::ofstream(plist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         << "<key>Label</key><string>" << kAgentLabel << "</string>"
                         << "<key>ProgramArguments</key><array><string>" << install.role().program()
                         << "</string></array></dict></plist>\n";
    EXPECT_EQ(install.role().launchctl({"load", plist}), 0);
    return plist;
}

TEST(UiAgent, ALostDaemonIsReachedAgainWithinTenSecondsAndGivenUpAfterThem) {
    AgentInstall install(true);
    const std::string plist = registerAgent(install);
    auto daemon = install.startDaemon();
    auto agent = install.start();
    ASSERT_TRUE(daemon->waitFor("connected CustomerAttendedAppUi"));

    daemon->kill();
    daemon = install.startDaemon();
    EXPECT_TRUE(daemon->waitFor("connected CustomerAttendedAppUi", 15s)) << "reconnected";
    daemon->kill();
    const auto lost = std::chrono::steady_clock::now();
    EXPECT_TRUE(exitedWith(*agent, 0, 40s));
    EXPECT_GT(std::chrono::steady_clock::now() - lost, 9s);
    // Offline too the launch agent is the online role's.
    EXPECT_FALSE(fs::exists(plist));
    const std::string log = install.role().log();
    EXPECT_NE(log.find("Waiting for service connection timed out, service probably not running anymore"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Unattended UI agent successfully removed."), std::string::npos) << log;
}

// The daemon's job as our launchctl lists it: "PID STATUS", PID "-" while
// it is not running.
std::string jobStatus(const testsupport::RoleInstall& role, const std::string& kind) {
    std::string listing;
    role.launchctl({"list"}, &listing);
    std::istringstream rows(listing);
    for (std::string pid, status, label; rows >> pid >> status >> label;) {
        if (label.find(kind) != std::string::npos) {
            return pid + " " + status;
        }
    }
    return "";
}

int jobPid(const testsupport::RoleInstall& role, const std::string& kind) {
    const std::string status = jobStatus(role, kind);
    return status.empty() || status[0] == '-' ? 0 : std::stoi(status);
}

TEST(UiAgent, TheDaemonLaunchesTheRealAgentWhichLogsIntoTheDaemonsLogComesBackAfterAKillAndEndsWithIt) {
    testsupport::RoleInstall::Options options;
    options.launchctlOptions = {"--throttle-interval", "1"};
    options.programs = testsupport::bundleResourceNames();
    options.programs.push_back(kProgram);
    options.standIns = {"\"macosVersion\": \"10.13\""};
    testsupport::RoleInstall role("KelvoroRemoteSupportUnattendedDaemon", options);
    fs::create_directories(role.file("files/Library/LaunchDaemons"));
    ASSERT_EQ(role.run({"-regsvc", "-WebsiteUrl", "wss://127.0.0.1:9/ws", "-LogLevel", "0"}), 0);

    // The agent's records reach the daemon's log through the JSON sink.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return role.serviceLog().find("unattended starting (") != std::string::npos; }, 30s))
        << role.serviceLog();
    const int agent = jobPid(role, ".agent.");
    ASSERT_GT(agent, 0) << jobStatus(role, ".agent.");

    // Killed, the agent is started again after the throttle, and connects.
    ASSERT_EQ(::kill(agent, SIGKILL), 0);
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const int again = jobPid(role, ".agent.");
            return again > 0 && again != agent;
        },
        30s));
    const auto starts = [&] {
        std::size_t found = 0;
        const std::string log = role.serviceLog();
        for (auto at = log.find("unattended starting ("); at != std::string::npos;
             at = log.find("unattended starting (", at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_TRUE(testsupport::waitFor([&] { return starts() == 2; }, 30s)) << role.serviceLog();

    // The process checker's quit ends the daemon, which takes the agent
    // with it.
    ASSERT_GT(jobPid(role, ".daemon."), 0);
    {
        IpcPeerProcess checker(role.installationId(), "ProcessChecker", "Unattended");
        ASSERT_TRUE(checker.waitFor("connected Unattended"));
        checker.command("sync Unattended " + text(ipc::QuitRequest{true, false}));
        EXPECT_TRUE(checker.waitFor("synchronous send: 1"));
        checker.quit();
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return jobPid(role, ".daemon.") == 0; }, 30s)) << role.serviceLog();
    EXPECT_TRUE(testsupport::waitFor([&] { return jobPid(role, ".agent.") == 0; }, 30s));
    // On the daemon's word, not for a lost daemon.
    const std::string agentLog = testsupport::readFile(role.install() + "/appdata/" + kProgram + ".log");
    EXPECT_NE(agentLog.find("OnQuitRequest()"), std::string::npos) << agentLog;
    EXPECT_EQ(agentLog.find("Waiting for service connection timed out"), std::string::npos) << agentLog;
}

}  // namespace
