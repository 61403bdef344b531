// The attended user interface's program end to end in a temporary
// installation, against a scripted service ("Attended", the IPC peer
// program): what the service asks shows in the windows, the user's answers
// given through the control socket come back, the clipboard goes both ways
// over the file-backed board, one user interface runs per installation, and
// a service out of reach for more than 10 s makes it remove its own launch
// agent and end.
#include "interprocess/IpcMessage.h"
#include "support/BundleResourceNames.h"
#include "support/ControlSocketClient.h"
#include "support/IpcPeerProcess.h"
#include "support/LaunchRecord.h"
#include "support/RoleInstall.h"
#include "support/RunProgram.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/interprocess/QueuePrefix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ipc = interprocess::ipcmessages;
using interprocess::IpcMessage;
using testsupport::IpcPeerProcess;
using namespace std::chrono_literals;

constexpr const char* kProgram = "SolvaneRemoteSupport";
// Serves as the plist's file name, its Label key and the text looked for in launchctl's listing,
// so the three have to stay the same string.
constexpr const char* kAgentLabel = "com.kelvoro.remotesupport.agent.AttendedUi";

// The stream is a temporary, so the text is flushed and the file closed when the statement ends,
// before a program started next can read it.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// One installation of the user interface, the first-run snapshot holding
// its installation id and the members given ("\"ChatEnabled\": true").
class UiInstall {
public:
    // `members` is pasted unescaped behind the installation id, so it has to be valid JSON members
    // without braces or a leading comma. The snapshot is on disk before start() can run the
    // program.
    explicit UiInstall(const std::string& members = "")
        : _role(kProgram, options(_prefix.text(), _board.file("board.json"))) {
        const std::string more = members.empty() ? "" : ", " + members;
        writeFile(_role.install() + "/mandatory.json",
                  "{\"InstallationId\": \"" + _prefix.text() + "\"" + more + "}");
    }

    const std::string& id() const { return _prefix.text(); }
    const testsupport::RoleInstall& role() const { return _role; }
    std::string board() const { return _board.file("board.json"); }
    std::string socket() const { return _role.install() + "/appdata/AttendedUi.control/socket"; }

    std::unique_ptr<testsupport::Subprocess> start() const {
        return std::make_unique<testsupport::Subprocess>(std::vector<std::string>{_role.program()});
    }
    testsupport::ControlAnswer request(const std::string& text) const {
        return testsupport::controlRequest(socket(), text);
    }
    // The window, once it is shown.
    bool waitForWindow(const std::string& identifier) const {
        // A window missing from the answer and one present but hidden both count as not shown yet,
        // and the poll goes on until its 20 s are over.
        return testsupport::waitFor(
            [&] {
                const auto answer = request(R"({"command": "windows"})");
                const rapidjson::Value* window = testsupport::windowModel(answer.json, identifier);
                return window != nullptr && (*window)["visible"].GetBool();
            },
            20s);
    }
    std::string viewValue(const std::string& window, const std::string& view) const {
        const auto answer = request(R"({"command": "windows"})");
        const rapidjson::Value* model = testsupport::windowModel(answer.json, window);
        const rapidjson::Value* found = model != nullptr ? testsupport::viewModel(*model, view) : nullptr;
        return found != nullptr && found->HasMember("value") ? (*found)["value"].GetString() : "<none>";
    }
    // The chat window's rows, each "kind sender: text".
    std::vector<std::string> conversation() const {
        const auto answer = request(R"({"command": "conversation"})");
        std::vector<std::string> rows;
        // An answer that is not ok leaves the list empty, so a caller polling for a number of rows
        // simply asks again.
        if (answer.ok()) {
            for (const auto& row : answer.json["rows"].GetArray()) {
                rows.push_back(std::string(row["kind"].GetString()) + " " + row["sender"].GetString() + ": " +
                               row["text"].GetString());
            }
        }
        return rows;
    }

private:
    // Static because it runs in the constructor's initializer list, before _role exists; what it
    // needs comes in as arguments.
    static testsupport::RoleInstall::Options options(const std::string& id, const std::string& board) {
        testsupport::RoleInstall::Options options;
        options.programs = testsupport::bundleResourceNames();
        options.standIns = {"\"controlSocket\": true", "\"macosVersion\": \"10.13\"",
                            "\"pasteboardFile\": \"" + board + "\""};
        // The queue prefix doubles as the installation id. The peers are started with the same
        // id(), which is how they and the program find each other, and each test stays apart from
        // the others.
        options.installationId = id;
        return options;
    }
    // The order of these three matters: members are constructed as declared, and the options for
    // _role already read _prefix and _board. Destruction runs the other way, so the role goes
    // before the board's folder and the prefix.
    testsupport::QueuePrefix _prefix;
    testsupport::TempDir _board;
    testsupport::RoleInstall _role;
};

// The service's side: the IPC peer program as "Attended", which the user
// interface reaches.
std::unique_ptr<IpcPeerProcess> startService(const UiInstall& install) {
    auto service = std::make_unique<IpcPeerProcess>(install.id(), "Attended");
    // Waiting here means a test that starts the user interface next finds the service already
    // listening.
    EXPECT_TRUE(service->waitFor("listening Attended"));
    return service;
}

template <typename Message>
void send(IpcPeerProcess& from, const Message& message) {
    // The peer takes its commands as text, so the message travels serialised within the command.
    from.command("send AttendedUi " + IpcMessage::ToString(message));
}

template <typename Message>
std::string got(const Message& message, const char* role = "AttendedUi") {
    // The line the peer prints for a message it received. It is built with the same ToString as
    // the message itself, so members left at their defaults are part of what is expected too.
    return std::string("got ") + role + " " + IpcMessage::ToString(message);
}

ipc::ChatMessage chat(const std::string& id, const std::string& text) {
    ipc::ChatMessage message;
    message.time = 1700000000000;
    message.messageId = id;
    // The chat rows do not show this name: the expected rows read "agent Technician: ...". In a
    // notice, "Tess" is an argument and does appear in the text.
    message.sender = "Tess";
    message.message.value = text;
    return message;
}

ipc::SystemMessage notice(const std::string& id, int identifier) {
    ipc::SystemMessage message;
    message.messageId = id;
    message.message = static_cast<common::SystemMessage>(identifier);
    message.args = {"Tess"};
    return message;
}

bool exitedWith(testsupport::Subprocess& process, int code, std::chrono::milliseconds limit) {
    // False in three cases: still running at the limit, ended by a signal, or ended with another
    // code. An unhandled SIGTERM therefore never passes for an exit with 0.
    const auto status = process.wait(limit);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

TEST(AttendedUi, ShowsWhatTheServiceAsksAndSendsBackTheUsersAnswers) {
    UiInstall install("\"ChatEnabled\": true");
    auto service = startService(install);
    auto ui = install.start();
    ASSERT_TRUE(service->waitFor("connected AttendedUi"));
    ASSERT_TRUE(install.waitForWindow("MainWindowController"));

    send(*service, chat("c1", "hello from Tess"));
    // A repeated message id is dropped even when the text differs; the expected rows hold only the
    // first "c1".
    send(*service, chat("c1", "the same id again"));
    // Only the first of these is kept out of the conversation. The other three differ from it by a
    // missing space, by case and by a leading blank, and are shown as ordinary chat. Each has its
    // own id, so none is dropped as a repeat.
    for (const char* line : {"/diag get_log_level", "/diagx", "/DIAG x", " /diag x"}) {
        send(*service, chat(std::string("d") + line, line));
    }
    // 3 is the technician in control of the screen, 7 the view paused.
    send(*service, notice("s1", 3));
    // A new id does not help a notice that repeats the one just shown: s2 adds no row. After s3
    // the same notice counts as news again, so s4 does.
    send(*service, notice("s2", 3));
    send(*service, notice("s3", 7));
    send(*service, notice("s4", 3));
    const std::vector<std::string> expected{
        "agent Technician: hello from Tess",
        "agent Technician: /diagx",
        "agent Technician: /DIAG x",
        "agent Technician:  /diag x",
        "system system: Tess is controlling your screen.",
        "system system: Tess paused viewing your screen.",
        "system system: Tess is controlling your screen.",
    };
    // Ten messages were sent and seven rows are due: one chat, one "/diag" line and one notice
    // fall away. Waiting for "at least" seven lets a surplus row show up in the comparison below
    // instead of as a timeout.
    EXPECT_TRUE(testsupport::waitFor([&] { return install.conversation().size() >= expected.size(); }, 20s));
    EXPECT_EQ(install.conversation(), expected);

    // Another role's request opens nothing (the IPC layer does not even let
    // it connect).
    IpcPeerProcess other(install.id(), "Unattended", "AttendedUi");
    ASSERT_TRUE(other.waitFor("listening Unattended"));
    send(other, ipc::ProxyPasswordRequest{"proxy.example:3128", "sessionConnect"});
    send(other, ipc::UnattendedPermissionRequest{});
    // Sent last and leaves a trace that can be polled for. Once the URL is listed, the user
    // interface has been handling messages after the other role's requests went out, so looking
    // for a missing dialog means something.
    send(*service, ipc::OpenUrlRequest{"", "https://support.example/after"});
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return install.request(R"({"command": "openedUrls"})").text.find("support.example/after") != std::string::npos; },
        20s));
    EXPECT_EQ(install.viewValue("alert", "messageText"), "<none>") << "no dialog for another role";

    // The proxy dialog, answered as the user would.
    send(*service, ipc::ProxyPasswordRequest{"proxy.example:3128", "sessionConnect"});
    ASSERT_TRUE(install.waitForWindow("alert"));
    EXPECT_EQ(install.viewValue("alert", "messageText"), "The proxy proxy.example:3128 asks for a user name and a password.");
    EXPECT_TRUE(install.request(R"({"command": "setValue", "window": "alert", "view": "inputUsername", "value": "alice"})").ok());
    EXPECT_TRUE(install.request(R"({"command": "setValue", "window": "alert", "view": "inputPassword", "value": "pw-Zq81"})").ok());
    EXPECT_TRUE(install.request(R"({"command": "click", "window": "alert", "view": "button1"})").ok());
    ipc::ProxyPasswordResponse typed;
    // The answer carries back the request's second member, which tells the service what the
    // credentials are for.
    typed.from = "sessionConnect";
    typed.username = L"alice";
    typed.password = L"pw-Zq81";
    EXPECT_TRUE(service->waitFor(got(typed)));

    send(*service, ipc::ProxyPasswordRequest{"proxy.example:3128", "sessionConnect"});
    ASSERT_TRUE(install.waitForWindow("alert"));
    // A password is typed before cancelling on purpose: the expected answer below has only `from`
    // and `cancelled` set, so typed text that went along would make it differ.
    EXPECT_TRUE(install.request(R"({"command": "setValue", "window": "alert", "view": "inputPassword", "value": "typed anyway"})").ok());
    EXPECT_TRUE(install.request(R"({"command": "click", "window": "alert", "view": "button2"})").ok());
    ipc::ProxyPasswordResponse cancelled;
    cancelled.from = "sessionConnect";
    cancelled.cancelled = true;
    EXPECT_TRUE(service->waitFor(got(cancelled)));
    // Checked after both answers have arrived at the service, so an answer sent to the wrong role
    // as well would have had time to show.
    EXPECT_TRUE(other.read("got AttendedUi").empty());

    send(*service, ipc::QuitRequest{true, false});
    EXPECT_TRUE(exitedWith(*ui, 0, 20s));
    // Read only after the program has ended, so that the log is complete.
    const std::string log = install.role().log();
    for (const char* secret : {"pw-Zq81", "hello from Tess", "typed anyway"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
    }
    // The closing line shows that the log was written to its end; without it, an empty log would
    // pass the search for secrets above.
    EXPECT_NE(log.find("ui over and out"), std::string::npos) << log;
}

TEST(AttendedUi, SharesTheClipboardThroughTheBoardFileAndReportsThePauseButton) {
    UiInstall install("\"ChatEnabled\": true");
    auto service = startService(install);
    auto ui = install.start();
    ASSERT_TRUE(service->waitFor("connected AttendedUi"));
    ASSERT_TRUE(install.waitForWindow("MainWindowController"));
    const std::string peer = std::string(QUILLON_PEERS_DIR) + "/pasteboard_peer.py";

    send(*service, ipc::EnableClipboardSyncRequest{true});
    send(*service, ipc::SetTextClipboardRequest{"clip-Tq7 from the technician", true});
    ASSERT_TRUE(service->waitFor(got(ipc::SetTextClipboardResponse{true})));
    // On the board before the answer left.
    std::string board;
    // The script reads the board file as a separate process, the way another application would
    // look at the clipboard.
    ASSERT_EQ(testsupport::runProgram({"/usr/bin/python3", peer, "read", install.board()}, &board), 0);
    // Only the first line of the script's output is compared; without a line break, find gives
    // npos and the whole output is taken.
    EXPECT_EQ(board.substr(0, board.find('\n')), "clip-Tq7 from the technician");

    // The other direction: the script writes to the board as a copying user would, and the user
    // interface has to notice the change by itself.
    ASSERT_EQ(testsupport::runProgram({"/usr/bin/python3", peer, "copy", install.board(), "copy-Wm3 by the user"}), 0);
    EXPECT_TRUE(service->waitFor(got(ipc::ClipboardChanged{"copy-Wm3 by the user"})));

    ipc::DisplayChanged shown;
    shown.state = ipc::ScreenShare::State::CustomerStarted;
    shown.monitorId = 2;
    shown.rect = {0, 0, 1440, 900};
    send(*service, shown);
    const auto pause = [&] {
        return install.request(R"({"command": "click", "window": "MainWindowController", "view": "pause"})");
    };
    // The click is refused until the display message has been handled, hence the poll. It stops at
    // the first click that is accepted, so the button is pressed once; another press would already
    // resume.
    ASSERT_TRUE(testsupport::waitFor([&] { return pause().ok(); }, 20s));
    EXPECT_TRUE(service->waitFor(got(ipc::ScreenShare{ipc::ScreenShare::State::CustomerPaused})));
    EXPECT_EQ(install.viewValue("MainWindowController", "pauseLabel"), "Screen sharing is paused");
    // The same button again: the first press reported CustomerPaused, this one reports
    // CustomerResumed.
    EXPECT_TRUE(pause().ok());
    EXPECT_TRUE(service->waitFor(got(ipc::ScreenShare{ipc::ScreenShare::State::CustomerResumed})));

    send(*service, ipc::QuitRequest{true, false});
    EXPECT_TRUE(exitedWith(*ui, 0, 20s));
    const std::string log = install.role().log();
    for (const char* secret : {"clip-Tq7", "copy-Wm3"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
    }
}

TEST(AttendedUi, RunsOncePerInstallationWithTheWindowItsParametersAskFor) {
    // No service is started in this test, so title and pause state can only come from the
    // snapshot. Without a service the program gives up after about 10 s, as the last test shows,
    // so the steps up to the SIGTERM have to stay short.
    UiInstall chat("\"ChatEnabled\": true, \"CustomerPausedScreenSharing\": true, \"Title\": \"Help from Tess\"");
    auto first = chat.start();
    ASSERT_TRUE(chat.waitForWindow("MainWindowController"));
    const auto windows = chat.request(R"({"command": "windows"})");
    EXPECT_STREQ((*testsupport::windowModel(windows.json, "MainWindowController"))["title"].GetString(),
                 "Help from Tess");
    // Paused before any message of a service.
    EXPECT_EQ(chat.viewValue("MainWindowController", "pauseLabel"), "Screen sharing is paused");

    auto second = chat.start();
    // Code 1 marks the refused second start; the regular ends in these tests give 0.
    EXPECT_TRUE(exitedWith(*second, 1, 20s));
    EXPECT_TRUE(chat.request(R"({"command": "application"})").ok()) << "the first runs on";
    // launchd's SIGTERM ends it as its own quit does, its log written out.
    first->kill(SIGTERM);
    EXPECT_TRUE(exitedWith(*first, 0, 1s));
    const std::string log = chat.role().log();
    const auto asked = log.find("SIGTERM: the user interface ends");
    EXPECT_NE(asked, std::string::npos) << log;
    // The search starts at the SIGTERM line, so the closing line has to come after it. Had that
    // line been missing, the search would start at npos and fail as well.
    EXPECT_NE(log.find("ui over and out", asked), std::string::npos) << log;

    // Without "ChatEnabled" in the snapshot, a different main window opens, and its conversation
    // is empty.
    UiInstall legacy;
    auto status = legacy.start();
    ASSERT_TRUE(legacy.waitForWindow("XJMainWindowController"));
    EXPECT_EQ(legacy.conversation(), std::vector<std::string>{});
}

std::string agentPlist(const UiInstall& install) {
    return install.role().file(std::string("files/Library/LaunchAgents/") + kAgentLabel + ".plist");
}

// The job as a launch agent of the installation, loaded by our launchctl:
// without `runAtLoad` it is not started, and the user interface runs as the
// test's child, so that its exit code can be read.
void registerAgent(const UiInstall& install, bool runAtLoad = false) {
    // The file has to be written before launchctl loads it.
    writeFile(agentPlist(install),
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>") +
                  "<key>Label</key><string>" + kAgentLabel + "</string>" + "<key>ProgramArguments</key><array><string>" +
                  install.role().program() + "</string></array>" +
                  (runAtLoad ? "<key>RunAtLoad</key><true/>" : "") + "</dict></plist>\n");
    // An ASSERT leaves only this function, not the test that called it, so a test that depends on
    // the job checks agentListed itself.
    ASSERT_EQ(install.role().launchctl({"load", agentPlist(install)}), 0);
}

bool agentListed(const UiInstall& install) {
    std::string listing;
    install.role().launchctl({"list"}, &listing);
    // If launchctl fails and prints nothing, the listing stays empty and the agent counts as not
    // listed.
    return listing.find(kAgentLabel) != std::string::npos;
}

// launchd's unload sends SIGTERM and waits 20 s before its SIGKILL: the user
// interface ends at the SIGTERM.
TEST(AttendedUi, AnUnloadOfItsRunningAgentEndsItWithinASecond) {
    UiInstall install;
    // Here launchd starts the program, not the test. It is no child of the test, so its exit code
    // cannot be read, and the test watches its process id instead.
    registerAgent(install, true);
    // An answer on the control socket shows that the program is up, so the unload meets a running
    // user interface and not one still starting.
    ASSERT_TRUE(testsupport::waitFor([&] { return install.request(R"({"command": "application"})").ok(); }, 20s));
    const int pid = install.role().listedPid(kAgentLabel);
    ASSERT_GT(pid, 0);
    // Taken before the unload because that call may itself wait for the program. The 1 s poll
    // begins only once the call has returned; the 1500 ms bound covers both.
    const auto unloading = std::chrono::steady_clock::now();
    EXPECT_EQ(install.role().launchctl({"unload", agentPlist(install)}), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(pid); }, 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - unloading, 1500ms);
    EXPECT_NE(install.role().log().find("ui over and out"), std::string::npos);
}

TEST(AttendedUi, ALostServiceIsReachedAgainWithinTenSecondsAndGivenUpAfterThem) {
    UiInstall install;
    registerAgent(install);
    // Makes the final check worth something: an agent that was never listed would also be missing
    // at the end.
    ASSERT_TRUE(agentListed(install));
    auto service = startService(install);
    auto ui = install.start();
    ASSERT_TRUE(service->waitFor("connected AttendedUi"));

    service->kill();
    // The new peer is up before the old Subprocess object is released, since the right side is
    // evaluated first; the old process has already been killed by then.
    service = startService(install);
    EXPECT_TRUE(service->waitFor("connected AttendedUi", 15s)) << "reconnected";
    service->kill();
    const auto killed = std::chrono::steady_clock::now();
    // The limit is wider than the bound below, so a late exit is still seen and measured. Expected
    // are about 11 s + 10 s = 21 s, against a bound of 25 s.
    EXPECT_TRUE(exitedWith(*ui, 0, 40s));
    // The IPC gives a peer up after 11 s without an answer, then the 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 25s);
    // Removing the agent takes two things: the plist is gone from the disk, and the job is gone
    // from launchd's list.
    EXPECT_FALSE(fs::exists(agentPlist(install)));
    EXPECT_FALSE(agentListed(install));
    const std::string log = install.role().log();
    EXPECT_NE(log.find("Waiting for service connection timed out, service probably not running anymore"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("UI agent successfully removed."), std::string::npos) << log;
}

// A folder that nobody, root included, can remove or fill while it stands:
// what another user's object at a name is to a role that is not root.
class ImmutableFolder {
public:
    explicit ImmutableFolder(std::string path) : _path(std::move(path)) {
        // A folder already standing there makes create_directory return false, and _made stays
        // false; other errors throw.
        if (fs::create_directory(_path)) {
            _made = setImmutable(true);
        }
    }
    ~ImmutableFolder() {
        // The flag has to go first, since an immutable folder cannot be removed. The error_code
        // form keeps the destructor from throwing.
        setImmutable(false);
        std::error_code ignored;
        fs::remove(_path, ignored);
    }
    // A copy's destructor would free the name while the original still counts on holding it.
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;

    // False where the file system or the process's capabilities allow none.
    bool made() const { return _made; }

private:
    bool setImmutable(bool on) const {
        const int fd = ::open(_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        // Only the immutable bit changes; the folder's other flags are written back as they were
        // read.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // Skipped when the flags could not be read, because `flags` would then still be built on 0
        // and would wipe the others.
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    std::string _path;
    // True only when the folder was created here and the flag was set as well.
    bool _made = false;
};

// Its queue cannot be made: something the role cannot remove holds its
// name. The service can never reach it, so it says why and ends at once,
// its agent removed. (Something it can remove is made way for.)
TEST(AttendedUi, AQueueNameItCannotFreeEndsItWithinTenSecondsSayingWhy) {
    UiInstall install;
    registerAgent(install);
    // Has to stand before the user interface starts and tries to make its queue under this name.
    // Declared after `install`, it is also released before it.
    const ImmutableFolder squatted("/dev/shm/" + install.id() + "_AttendedUi");
    if (!squatted.made()) {
        // Skipping returns from the test, and the destructors still clean up the folder and the
        // installation.
        GTEST_SKIP() << "no immutable folder can be made in /dev/shm here";
    }
    auto ui = install.start();
    // The limit is shorter than the wait for a service that never comes, which lasts more than 10
    // s. An exit in time therefore shows that the program did not sit that wait out.
    EXPECT_TRUE(exitedWith(*ui, 0, 10s));
    EXPECT_FALSE(agentListed(install));
    const std::string log = install.role().log();
    EXPECT_NE(log.find("IPC cannot start (its message queue is taken or unusable): the service cannot be reached, the "
                       "user interface gives up"),
              std::string::npos)
        << log;
}

TEST(AttendedUi, AServiceThatNeverCameUpEndsItTheSameWay) {
    UiInstall install;
    registerAgent(install);
    // Taken before the start, so the measured time includes the program's start-up as well as its
    // 10 s of waiting; the upper bound of 13 s leaves room for both.
    const auto started = std::chrono::steady_clock::now();
    auto ui = install.start();
    EXPECT_TRUE(exitedWith(*ui, 0, 40s));
    const auto lasted = std::chrono::steady_clock::now() - started;
    EXPECT_GT(lasted, 10s);
    EXPECT_LT(lasted, 13s) << "within its 10 s and a look of the watch";
    EXPECT_FALSE(agentListed(install));
    EXPECT_NE(install.role().log().find("UI agent successfully removed."), std::string::npos);
}

}  // namespace
