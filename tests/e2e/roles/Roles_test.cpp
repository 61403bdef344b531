// The service roles' executables run end to end in a temporary installation:
// our launchctl in place of launchd, system folders, PID files and keychain
// in the test's folder, users from a fixture, and a recording su.
#include "common/localsocket/LoggerSocketPlace.h"
#include "common/logging/ILoggerSink.h"
#include "interprocess/datalink/IDataLink.h"
#include "support/JsonText.h"
#include "support/LaunchRecord.h"
#include "support/LocalSocketPeer.h"
#include "support/LogCollectionBackend.h"
#include "support/OtherUser.h"
#include "support/RoleInstall.h"
#include "support/RunProgram.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/interprocess/QueuePrefix.h"

#include "macos/ProcessIdentity.h"
#include "macos/SystemFolders.h"
#include "macos/Unzip.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

using testsupport::RoleInstall;

// Every record line has the log file's format; the records of a message that
// spans lines continue on lines of their own.
void expectLogFormat(const std::string& log) {
    const std::regex line(
        R"(\[ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \]\[ \d+ \]\[ ( {7}Main {7}|0x[0-9A-F]{8,}) *\]\[ (Trace|Debug|Info|Warning|Error|Fatal) *\]\[ .* \]\[ .* \] - .*)");
    int records = 0;
    for (const auto& text : linesOf(log)) {
        if (!text.empty() && text.front() == '[') {
            EXPECT_TRUE(std::regex_match(text, line)) << text;
            ++records;
        }
    }
    EXPECT_GT(records, 5);
}

// Whether the daemon of the installation still holds its service lock.
bool serviceRunning(const RoleInstall& role) {
    for (const auto& entry : fs::directory_iterator(role.file("var/run"))) {
        if (testsupport::runProgram({"/usr/bin/flock", "-n", entry.path().string(), "true"}) == 1) {
            return true;
        }
    }
    return false;
}

// A logger process for the installation: it appends its pid, its folder and
// its arguments (each in brackets) to logger.txt and what it was handed over
// to handover.txt, then waits to be ended.
void installLoggerProcess(const RoleInstall& role) {
    const std::string program = role.install() + "/SolvaneRemoteSupportLoggerProcess";
    std::ofstream(program) << "#!/bin/sh\n"
                           << "cat '" << role.loggerPlace().handOver << "' >> " << role.install() << "/handover.txt\n"
                           << "echo \"$$ $(pwd) $(printf '[%s]' \"$@\")\" >> " << role.install() << "/logger.txt\n"
                           << "exec sleep 60\n";
    fs::permissions(program, fs::perms::owner_all);
}

// The pid the logger process wrote, once it has written it.
int loggerProcessPid(const RoleInstall& role, std::string* line = nullptr) {
    std::string text;
    testsupport::waitFor([&] { return !(text = readFile(role.install() + "/logger.txt")).empty(); });
    if (line != nullptr) {
        *line = text.substr(0, text.find('\n'));
    }
    return text.empty() ? 0 : std::stoi(text);
}

std::size_t positionOf(const std::string& log, const std::string& text) {
    const auto at = log.find(text);
    EXPECT_NE(at, std::string::npos) << "no \"" << text << "\" in the log";
    return at;
}

TEST(ServiceRole, FirstStartFixesTheInstallationIdentityOnce) {
    RoleInstall role;
    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1", "-PinCode", "918273", "-MonitoringToken",
                        "token-4711"}),
              0);
    const std::string mandatory = readFile(role.install() + "/mandatory.json");
    rapidjson::Document document;
    document.Parse(mandatory.c_str());
    ASSERT_TRUE(document.IsObject()) << mandatory;
    const std::regex nanoId("[0-9a-zA-Z]+");
    ASSERT_TRUE(document.HasMember("InstallationId") && document["InstallationId"].IsString());
    ASSERT_TRUE(document.HasMember("Salt") && document["Salt"].IsString());
    const std::string installationId = document["InstallationId"].GetString();
    EXPECT_EQ(installationId.size(), 10u);
    EXPECT_TRUE(std::regex_match(installationId, nanoId));
    EXPECT_EQ(std::string(document["Salt"].GetString()).size(), 16u);
    EXPECT_TRUE(std::regex_match(std::string(document["Salt"].GetString()), nanoId));
    EXPECT_EQ(document["WorkFolder"].GetString(), role.install());
    EXPECT_EQ(document["ApplicationType"].GetInt(), 1);
    for (const char* secret : {"918273", "token-4711"}) {
        EXPECT_EQ(mandatory.find(secret), std::string::npos) << mandatory;
        EXPECT_EQ(role.log().find(secret), std::string::npos);
    }

    const std::string log = role.log();
    expectLogFormat(log);
    EXPECT_NE(log.find("application installation id: '" + installationId + "'"), std::string::npos);
    EXPECT_NE(log.find("][ Info    ][  Service  ][    ApplicationHandler   ] - Stop Logger"), std::string::npos);

    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1"}), 0);
    EXPECT_EQ(readFile(role.install() + "/mandatory.json"), mandatory);
    EXPECT_EQ(role.started().size(), 2u);
}

TEST(ServiceRole, TeardownRunsInOrderAlsoWhenInitFails) {
    RoleInstall role;
    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1"}), 0);
    std::string log = role.log();
    const auto quitLoop = positionOf(log, "No need to uninstall");
    EXPECT_LT(quitLoop, positionOf(log, "No need to cleanup"));
    EXPECT_LT(positionOf(log, "No need to cleanup"), positionOf(log, "Stop Logger"));
    EXPECT_LT(positionOf(log, "Initializing runtime"), positionOf(log, "Initializing runtime logger"));

    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1", "-TestInitFails"}), 1);
    log = role.log();
    const std::string second = log.substr(log.rfind("\n\n\n"));
    EXPECT_EQ(second.find("No need to uninstall"), std::string::npos);
    EXPECT_NE(second.find("Stop Logger"), std::string::npos);
}

// The in-house runtime's lines reach the role's log through the bridge, at
// the role's level, and after shut-down the in-house log is gone.
TEST(ServiceRole, InHouseLinesLandInTheLogUnderScreenServer) {
    RoleInstall role;
    const std::string after = role.file("after-shutdown.txt");
    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1", "-TestInHouseLog", "-TestAfterShutdown", after}), 0);
    const std::string log = role.log();
    expectLogFormat(log);
    std::vector<std::string> screenServer;
    for (const std::string& line : linesOf(log)) {
        if (line.find(" ScreenServer ") != std::string::npos) {
            screenServer.push_back(line);
        }
    }
    ASSERT_EQ(screenServer.size(), 2u) << log;
    // A Notice goes at Error, joined where its CR LF was; a Debug is not
    // delivered at Info.
    EXPECT_NE(screenServer[0].find("][ Error   ]"), std::string::npos) << screenServer[0];
    EXPECT_NE(screenServer[0].find(" - Notice    -  - TISrv - CZQXTerminalInputServer - in-house noticefrom thread 7"),
              std::string::npos)
        << screenServer[0];
    EXPECT_EQ(screenServer[0].back(), '7');
    EXPECT_NE(screenServer[1].find("][ Info    ]"), std::string::npos) << screenServer[1];
    EXPECT_NE(screenServer[1].find(" - Info      -  - ZQXKeyboard - Layout - in-house info wide"), std::string::npos);
    EXPECT_EQ(log.find("in-house debug"), std::string::npos);
    EXPECT_EQ(log.find('\r'), std::string::npos);
    EXPECT_EQ(log.find("after shut-down"), std::string::npos);
    EXPECT_EQ(readFile(after), "no in-house logger");
}

TEST(ServiceRole, StartsTheLoggerProcessBesideItAndEndsItAtTeardown) {
    RoleInstall role;
    installLoggerProcess(role);
    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1", "-HostId", "H7", "-TestTicks", "50"}), 0);
    std::string line;
    const int pid = loggerProcessPid(role, &line);
    ASSERT_GT(pid, 0) << role.log();
    const std::string marker = "application installation id: '";
    const std::string installationId = role.log().substr(role.log().find(marker) + marker.size(), 10);
    // The host id never shows in the process list: it comes in the hand-over
    // file, which goes with the role.
    EXPECT_EQ(line, std::to_string(pid) + " " + role.install() + " [-SessionType][Attended]" + "[-InstallationId][" +
                        installationId + "][-DeviceId][][-LogLevel][2]");
    EXPECT_EQ(readFile(role.install() + "/handover.txt"), "{\"HostId\":\"H7\"}\n");
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(pid); }, std::chrono::seconds(3)));
    EXPECT_FALSE(fs::exists(role.loggerPlace().handOver));
    EXPECT_LT(positionOf(role.log(), "Start Logger Process"), positionOf(role.log(), "Initializing runtime"));
}

// The real logger process beside the role: the role's records, to its very
// last before the teardown, reach the log-collection service under the host
// id the role handed over.
TEST(ServiceRole, ItsLoggerProcessUploadsItsRecordsUpToTheTeardown) {
    RoleInstall role;
    fs::copy_file(std::string(QUILLON_BIN_DIR) + "/SolvaneRemoteSupportLoggerProcess",
                  role.install() + "/SolvaneRemoteSupportLoggerProcess");
    testsupport::LogCollectionBackend backend({testsupport::LogCollectionBackend::Listener::Plain});
    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1", "-HostId", "H7", "-MonitoringUrl", backend.url(0),
                        "-TestTicks", "50"}),
              0);
    std::vector<std::string> messages;
    std::set<std::string> computers;
    const bool stopped = testsupport::waitFor(
        [&] {
            backend.poll();
            messages.clear();
            for (const auto& upload : backend.requests(testsupport::LogCollectionBackend::kUploadPath)) {
                rapidjson::Document body;
                body.Parse(upload.body.c_str());
                if (!body.IsObject() || !body.HasMember("Records")) {
                    continue;
                }
                computers.insert(body["Records"]["computerId"].GetString());
                for (const auto& event : body["Records"]["events"].GetArray()) {
                    if (std::string(event["app"].GetString()) == "Service") {
                        messages.push_back(event["message"].GetString());
                    }
                }
            }
            return std::find(messages.begin(), messages.end(), "Stop Logger") != messages.end();
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(stopped) << role.logs();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Start Logger Process"), messages.end());
    EXPECT_EQ(computers, std::set<std::string>{"H7"});
    EXPECT_FALSE(fs::exists(role.loggerPlace().handOver));
}

// Someone of another user listening in the logger process's place (which
// only root could arrange) gets no record, and the role's log says why.
TEST(ServiceRole, ALoggerSocketOfAnotherUserGetsNoRecordAndTheRoleSaysWhy) {
    if (!testsupport::canRunAsOtherUser()) {
        GTEST_SKIP() << "needs root";
    }
    RoleInstall role;
    testsupport::SocketPeer squatter({"listen", role.loggerSocket(), "--uid", std::to_string(testsupport::kOtherUserId)});
    ASSERT_TRUE(squatter.next("listening"));
    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1", "-TestTicks", "50"}), 0);
    EXPECT_TRUE(squatter.next("accepted", std::chrono::seconds(1))) << "the role came";
    EXPECT_TRUE(squatter.drain().empty());
    EXPECT_NE(role.log().find("Local socket server runs as another user, nothing is sent to it: user id " +
                              std::to_string(testsupport::kOtherUserId)),
              std::string::npos)
        << role.log();
}

TEST(UnattendedRole, InactiveDaemonEndsItsLoggerProcessToo) {
    RoleInstall role("test_unattended_role");
    installLoggerProcess(role);
    // A daemon job of another installation runs this one.
    const std::string plist = role.file("files/Library/LaunchDaemons/com.other.daemon.plist");
    fs::create_directories(role.file("files/Library/LaunchDaemons"));
    std::ofstream(plist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         << "<key>Label</key><string>com.other.daemon</string>"
                         << "<key>ProgramArguments</key><array><string>" << role.program()
                         << "</string><string>-RegisteredProcess</string><string>-CompanyId</string>"
                         << "<string>C9</string><string>-TestTicks</string><string>500</string></array>"
                         << "<key>WorkingDirectory</key><string>" << role.install() << "</string>"
                         << "<key>RunAtLoad</key><true/></dict></plist>\n";
    ASSERT_EQ(testsupport::runProgram({role.install() + "/launchctl", "--state-folder", role.file("launchd"), "load",
                                       plist}),
              0);
    const int pid = loggerProcessPid(role);
    ASSERT_GT(pid, 0) << role.log();
    ASSERT_TRUE(testsupport::waitFor([&] { return role.log().find("Stop Logger") != std::string::npos ||
                                                  role.log().find("Inactive daemon unregistered: com.other.daemon") !=
                                                      std::string::npos; }));
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(pid); }, std::chrono::seconds(3)));
    EXPECT_TRUE(role.started().empty());
}

TEST(ServiceRole, SecondInstanceExitsWhileTheLockIsHeld) {
    RoleInstall role;
    const std::string pidFile = role.file("var/tmp/S1.pid");
    {
        // Without a fork of its own, so the lock goes with the process killed.
        testsupport::Subprocess rival({"/usr/bin/flock", "--no-fork", pidFile, "sleep", "30"});
        ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::runProgram({"flock", "-n", pidFile, "true"}) == 1; }));
        EXPECT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1"}), 1);
        EXPECT_NE(role.log().find("Could not lock PID file, another instance is already running."),
                  std::string::npos);
        EXPECT_TRUE(role.started().empty());
        rival.kill(SIGKILL);
        rival.wait(std::chrono::seconds(5));
    }
    EXPECT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1"}), 0);
    EXPECT_EQ(role.started().size(), 1u);
}

TEST(ServiceRole, RegistrationRunStartsTheRegisteredInstanceThroughLaunchd) {
    RoleInstall role;
    const std::string plist = role.file("files/Library/LaunchAgents/com.kelvoro.remotesupport.agent.attended.plist");
    ASSERT_EQ(role.run({"-TestTicks", "2"}), 0);
    ASSERT_TRUE(fs::exists(plist));
    // launchctl started the registered instance, which quits on its own.
    ASSERT_TRUE(testsupport::waitFor([&] { return !role.started().empty(); }));
    const std::string started = role.started().front();
    EXPECT_NE(started.find(" " + role.install() + " " + role.program() + " -RegisteredProcess"), std::string::npos)
        << started;
    // As root the agent is loaded into the session of every visible user.
    const std::string suCalls = readFile(role.file("bin/su-calls.log"));
    EXPECT_EQ(suCalls.rfind("alice '", 0), 0u) << suCalls;
    EXPECT_NE(suCalls.find("'load' '-w' '" + plist + "'"), std::string::npos) << suCalls;
    EXPECT_NE(role.log().find("Start applet in user mode"), std::string::npos);

    // The registered instance has written "RegisteredProcess" into its
    // parameter file, so from now on a plain start is a registered run; an
    // unregistration asked for on the command line is still one.
    ASSERT_TRUE(testsupport::waitFor([&] { return role.log().find("Stop Logger") != std::string::npos; }));
    ASSERT_NE(readFile(role.install() + "/params.json").find("\"RegisteredProcess\": 1"), std::string::npos);
    ASSERT_EQ(role.run({"-delsvc"}), 0);
    EXPECT_FALSE(fs::exists(plist));
    EXPECT_NE(role.log().find("Registered agent found, unregister"), std::string::npos);
    std::string jobs;
    ASSERT_EQ(testsupport::runProgram({role.install() + "/launchctl", "--state-folder", role.file("launchd"), "list"},
                                      &jobs),
              0);
    EXPECT_EQ(jobs, "PID\tStatus\tLabel\n");
}

// The file's permission bits, read by Python rather than by us.
std::string modeOf(const std::vector<std::string>& prefix, const std::string& path) {
    std::vector<std::string> command = prefix;
    for (const std::string& word :
         {std::string("/usr/bin/python3"), std::string("-c"),
          std::string("import os, sys; print(oct(os.stat(sys.argv[1]).st_mode & 0o777))"), path}) {
        command.push_back(word);
    }
    std::string output;
    return testsupport::runProgram(command, &output) == 0 ? output : "unreadable";
}

// The registered instance runs with nothing but "-RegisteredProcess" on its
// command line: everything the registering run was given must reach it
// through the installation's files, the secrets in files no other user can
// read, and none of them, nor the host id, in a log.
TEST(ServiceRole, RegisteredInstanceGetsEverythingTheRegistrationWasGiven) {
    RoleInstall role;
    const mode_t previousMask = ::umask(022);
    ASSERT_EQ(role.run({"-SessionId", "S1", "-CompanyId", "C1", "-PinCode", "918273", "-MonitoringUrl",
                        "http://127.0.0.1:9", "-MonitoringToken", "token-4711", "-TestTicks", "100"}),
              0);
    const std::string snapshot = readFile(role.install() + "/mandatory.json");
    ASSERT_TRUE(testsupport::waitFor([&] { return !role.started().empty(); }));
    EXPECT_EQ(testsupport::runProgram({"/usr/bin/flock", "-n", role.file("var/tmp/S1.pid"), "true"}), 1)
        << "the registered instance holds the lock named after its session";
    EXPECT_EQ(role.seen(),
              "SessionId=S1\nCompanyId=C1\nPinCode=918273\nMonitoringUrl=http://127.0.0.1:9\n"
              "MonitoringToken=token-4711\nDeviceToken=\nCompanyToken=\n");
    ASSERT_TRUE(testsupport::waitFor([&] { return role.log().find("Stop Logger") != std::string::npos; }));
    ::umask(previousMask);
    EXPECT_NE(role.log().find("Crash Handler started successfully!"), std::string::npos);
    EXPECT_EQ(role.log().find("Missing parameter for Crash Handler"), std::string::npos);

    // The snapshot keeps the names its readers use and no secret; the
    // registered start adds nothing to it.
    EXPECT_NE(snapshot.find("\"SessionId\": \"S1\""), std::string::npos) << snapshot;
    for (const char* kept : {"918273", "token-4711", "HostId"}) {
        EXPECT_EQ(snapshot.find(kept), std::string::npos) << kept;
    }
    EXPECT_EQ(readFile(role.install() + "/mandatory.json"), snapshot);

    const std::string hostId = "93874c10e34f9a6427fbe1f25abd21fe";  // MD5 of the fixture's serial, 0123456789AB
    const std::string logs = role.logs();
    for (const std::string& secret : {std::string("918273"), std::string("token-4711"), hostId}) {
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
    }

    for (const char* name : {"params.json", "mandatory.json"}) {
        const std::string path = role.install() + "/" + std::string(name);
        EXPECT_EQ(modeOf({}, path), "0o600\n") << name;
        if (testsupport::canRunAsOtherUser()) {
            testsupport::openPathForOtherUsers(role.install());
            // The folders let the user through; the file's mode stops it.
            EXPECT_EQ(modeOf(testsupport::asOtherUser({}), path), "0o600\n") << name;
            EXPECT_NE(testsupport::runProgram(testsupport::asOtherUser({"/bin/cat", path})), 0) << name;
        }
    }

    // An installation that is no longer registered keeps no secret.
    ASSERT_EQ(role.run({"-delsvc"}), 0);
    const std::string params = readFile(role.install() + "/params.json");
    EXPECT_EQ(params.find("918273"), std::string::npos) << params;
    EXPECT_EQ(params.find("token-4711"), std::string::npos) << params;
}

// A session id longer than a file name may be still names one lock.
TEST(ServiceRole, InstancesWithAVeryLongSessionIdStillExcludeEachOther) {
    RoleInstall role;
    const std::string sessionId(300, 'S');
    std::vector<std::unique_ptr<testsupport::Subprocess>> instances;
    for (int i = 0; i < 2; ++i) {
        instances.push_back(std::make_unique<testsupport::Subprocess>(std::vector<std::string>{
            role.program(), "-RegisteredProcess", "-SessionId", sessionId, "-TestTicks", "100"}));
    }
    std::multiset<int> exitCodes;
    for (auto& instance : instances) {
        const auto status = instance->wait(std::chrono::seconds(60));
        ASSERT_TRUE(status && WIFEXITED(*status));
        exitCodes.insert(WEXITSTATUS(*status));
    }
    EXPECT_EQ(exitCodes, (std::multiset<int>{0, 1}));
}

std::string memberOf(const std::string& file, const char* name) {
    rapidjson::Document document;
    const std::string text = readFile(file);
    document.Parse(text.c_str());
    return document.IsObject() && document.HasMember(name) && document[name].IsString() ? document[name].GetString()
                                                                                       : "(none)";
}

// Start-up input a role cannot use: each gets its clear outcome, the process
// ends by itself (never by a signal), nothing lands in the folder it was
// started from, and no good file is overwritten.
TEST(ServiceRole, BadStartUpInputGetsAClearOutcome) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void(const RoleInstall&)> damage;
        int exitCode;
        const char* message;  // in the log, or on the standard error when the run cannot start
    } cases[] = {
        {"LogLevel 99", {"-LogLevel", "99"}, nullptr, 0, "LogLevel 99 is not a level from 0 to 6; the default 2 is used"},
        {"LogLevel abc", {"-LogLevel", "abc"}, nullptr, 0,
         "LogLevel abc is not a level from 0 to 6; the default 2 is used"},
        {"null Salt",
         {},
         [](const RoleInstall& role) {
             std::string params = readFile(role.install() + "/params.json");
             params = std::regex_replace(params, std::regex("\"Salt\": \"[^\"]*\""), "\"Salt\": null");
             std::ofstream(role.install() + "/params.json") << params;
         },
         0, "Ignoring the damaged parameter Salt"},
        {"damaged standins.json",
         {},
         [](const RoleInstall& role) { std::ofstream(role.install() + "/standins.json") << "{\"su\": "; },
         1, "Cannot start: the settings file"},
        {"missing WorkFolder", {"-WorkFolder", "WORK"}, nullptr, 0, "Created the work folder"},
        {"unusable WorkFolder", {"-WorkFolder", "UNUSABLE"}, nullptr, 1, "Cannot start: the work folder"},
    };
    for (const auto& c : cases) {
        RoleInstall role;
        ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1"}), 0) << c.name;
        const std::string mandatory = readFile(role.install() + "/mandatory.json");
        const std::string params = readFile(role.install() + "/params.json");
        if (c.damage) {
            c.damage(role);
        }
        const std::string work = role.file("work/folder");
        std::vector<std::string> arguments{role.program(), "-RegisteredProcess", "-SessionId", "S1"};
        for (const std::string& argument : c.arguments) {
            arguments.push_back(argument == "WORK"       ? work
                                : argument == "UNUSABLE" ? role.install() + "/params.json/work"
                                                         : argument);
        }
        const std::string startedFrom = role.file("started-from");
        fs::create_directories(startedFrom);
        testsupport::RunOptions options;
        options.workingDirectory = startedFrom;
        options.captureErrors = true;
        std::string output;
        EXPECT_EQ(testsupport::runProgram(arguments, options, &output), c.exitCode) << c.name;
        const std::string said = output + role.log() + readFile(work + "/appdata/test_attended_role.log");
        EXPECT_NE(said.find(c.message), std::string::npos) << c.name << ": " << output;

        EXPECT_TRUE(fs::is_empty(startedFrom)) << c.name;
        EXPECT_EQ(readFile(role.install() + "/mandatory.json"), mandatory) << c.name;
        EXPECT_EQ(memberOf(role.install() + "/params.json", "Salt"), memberOf(role.install() + "/mandatory.json", "Salt"))
            << c.name;
        EXPECT_EQ(memberOf(role.install() + "/params.json", "InstallationId"),
                  memberOf(role.install() + "/mandatory.json", "InstallationId"))
            << c.name;
        if (c.exitCode != 0) {
            EXPECT_EQ(readFile(role.install() + "/params.json"), params) << c.name;
        }
        if (std::string(c.name) == "missing WorkFolder") {
            EXPECT_TRUE(fs::exists(work + "/params.json"));
        }
    }
}

int pidOf(const std::string& startedLine) {
    return std::atoi(startedLine.c_str());
}

// When a running process began, by the system's clock of processes: the
// moment its start was made, however long it then took to come up.
std::chrono::milliseconds startOf(int pid) {
    const auto process = macos::processTable()->liveProcess(pid);
    EXPECT_TRUE(process.has_value()) << "process " << pid << " does not run";
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    return std::chrono::milliseconds(process ? process->startTime * 1000 / ticksPerSecond : 0);
}

// launchd's supervision, through our launchctl: a registered instance that is
// killed is started again after the throttle (shortened to one second here),
// one that ends cleanly stays down, and a reboot starts every registered job.
// The instances run until the test lets them quit, so the one killed is
// surely running, and the throttle is measured between the starts the
// supervisor made, not between the moments the instances came up.
TEST(ServiceRole, LaunchdRestartsAKilledInstanceAndStartsEveryJobAtBoot) {
    RoleInstall role("test_attended_role", {"--throttle-interval", "1"});
    const std::string quit = role.file("quit");
    ASSERT_EQ(role.run({"-SessionId", "S1", "-TestQuitFile", quit}), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return !role.started().empty(); }));
    const int first = pidOf(role.started().front());
    const auto firstStart = startOf(first);
    ASSERT_EQ(::kill(first, SIGKILL), 0);

    ASSERT_TRUE(testsupport::waitFor([&] { return role.started().size() == 2; }, std::chrono::seconds(20)));
    const int restarted = pidOf(role.started().back());
    // The clock of processes counts in ticks of 10 ms.
    EXPECT_GE(startOf(restarted) - firstStart, std::chrono::milliseconds(990));
    std::ofstream(quit) << "";
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(restarted); }));
    // Past the throttle: an instance that ended with 0 stays down.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(role.started().size(), 2u);

    ASSERT_EQ(testsupport::runProgram({role.install() + "/launchctl", "--state-folder", role.file("launchd"), "boot",
                                       role.file("files/Library/LaunchDaemons"),
                                       role.file("files/Library/LaunchAgents")}),
              0);
    EXPECT_TRUE(testsupport::waitFor([&] { return role.started().size() == 3; }));
}

TEST(ServiceRole, AgentThatCannotBeLoadedEndsTheRunWithItsResult) {
    RoleInstall role;
    std::ofstream(role.file("bin/su-fails")) << "";
    EXPECT_EQ(role.run({"-TestTicks", "1"}), 6);
    EXPECT_NE(role.log().find("loading launchagent failed: CannotLoadForEveryUser"), std::string::npos);
    EXPECT_TRUE(role.started().empty());
}

TEST(ServiceRole, ServiceModeFallsBackToAnAgentWithoutDaemonsFolder) {
    // Already root and still unable to write the daemons' folder: asking for
    // administrator rights again would only start the same run again.
    RoleInstall role;
    EXPECT_EQ(role.run({"-regsvc", "-TestTicks", "1"}), 0);
    const std::string log = role.log();
    EXPECT_NE(log.find("Couldn't register service, error: UnknownErrorOccurred"), std::string::npos);
    EXPECT_NE(log.find("Start applet in user mode"), std::string::npos);
    EXPECT_EQ(log.find("Elevated daemon registering process"), std::string::npos);
    EXPECT_TRUE(fs::exists(role.file("files/Library/LaunchAgents/com.kelvoro.remotesupport.agent.attended.plist")));
}

TEST(ServiceRole, ServiceModeRegistersAndLoadsTheDaemon) {
    RoleInstall role;
    fs::create_directories(role.file("files/Library/LaunchDaemons"));
    const std::string plist = role.file("files/Library/LaunchDaemons/com.kelvoro.remotesupport.daemon.attended.plist");
    ASSERT_EQ(role.run({"-regsvc", "-TestTicks", "1"}), 0);
    ASSERT_TRUE(fs::exists(plist));
    ASSERT_TRUE(testsupport::waitFor([&] { return !role.started().empty(); }));
    EXPECT_NE(role.started().front().find(role.program() + " -Service -RegisteredProcess"), std::string::npos);
    // The daemon runs as the service: its log file has the service suffix.
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return readFile(role.install() + "/appdata/test_attended_role.srv.log").find("Stop Logger") !=
                     std::string::npos; }));

    // The attended role registers anew each time: the old daemon goes first.
    ASSERT_TRUE(testsupport::waitFor([&] { return role.started().size() == 1 && !serviceRunning(role); }));
    ASSERT_EQ(role.run({"-RegisteredProcess", "0", "-regsvc", "-TestTicks", "1"}), 0);
    EXPECT_NE(readFile(role.install() + "/appdata/test_attended_role.srv.log")
                  .find("Registered daemon found, unload and delete"),
              std::string::npos);
    EXPECT_TRUE(testsupport::waitFor([&] { return role.started().size() == 2; }));
}

TEST(UnattendedRole, ServiceModeFindsItsDaemonRegisteredAlready) {
    RoleInstall role("test_unattended_role");
    fs::create_directories(role.file("files/Library/LaunchDaemons"));
    ASSERT_EQ(role.run({"-regsvc", "-CompanyId", "C9", "-TestTicks", "1"}), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return !role.started().empty(); }));

    // Nothing is run the second time: the parameters remember the daemon.
    ASSERT_EQ(role.run({"-RegisteredProcess", "0", "-regsvc", "-CompanyId", "C9"}), 0);
    const std::string log = readFile(role.install() + "/appdata/test_unattended_role.srv.log");
    EXPECT_NE(log.find("Daemon has already registered."), std::string::npos) << log;
    const std::string params = readFile(role.install() + "/unattended.json");
    EXPECT_NE(params.find("\"RegisteredProcess\": 1"), std::string::npos) << params;
    EXPECT_NE(params.find("\"Service\": 1"), std::string::npos) << params;
}

TEST(ServiceRole, FatalSignalLeavesAReportThatTheHandlerUploads) {
    RoleInstall role;
    testsupport::TempDir uploads;
    testsupport::Subprocess server({"/usr/bin/python3", std::string(QUILLON_PEERS_DIR) + "/crash_upload_server.py",
                                    "--folder", uploads.path()});
    const auto portLine = server.readLine(std::chrono::seconds(10));
    ASSERT_TRUE(portLine && portLine->rfind("port ", 0) == 0);
    const std::string url = "http://127.0.0.1:" + portLine->substr(5);

    // The token comes from the log service's answer; one that holds a line
    // end must not add a header to the upload's request.
    const int status = role.run({"-RegisteredProcess", "-SessionId", "S1", "-MonitoringUrl", url,
                                 "-MonitoringToken", "t0k\r\nX-Injected: yes", "-TestTicks", "10",
                                 "-TestCrashSignal", std::to_string(SIGSEGV)});
    EXPECT_EQ(status, -1) << "the role must die by its signal";
    EXPECT_NE(role.log().find("Crash Handler started successfully!"), std::string::npos);

    const std::string request = uploads.file("upload-1/request.json");
    ASSERT_TRUE(testsupport::waitFor([&] { return fs::exists(request); }, std::chrono::seconds(20)));
    rapidjson::Document upload;
    const std::string text = readFile(request);
    upload.Parse(text.c_str());
    ASSERT_TRUE(upload.IsObject()) << text;
    EXPECT_EQ(std::string(upload["target"].GetString()), "/api/dump?token=t0k%0D%0AX-Injected%3A%20yes");
    for (const auto& header : upload["headers"].GetArray()) {
        EXPECT_NE(std::string(header[0].GetString()), "X-Injected") << text;
    }
    const auto& fields = upload["fields"];
    EXPECT_EQ(std::string(fields["format"].GetString()), "minidump");
    EXPECT_EQ(std::string(fields["version"].GetString()), "1.0.0.1");
    EXPECT_EQ(std::string(fields["sessionid"].GetString()), "S1");
    EXPECT_TRUE(fields.HasMember("hostname"));
    EXPECT_EQ(fields["installationid"].GetStringLength(), 10u);
    EXPECT_FALSE(fields.HasMember("deviceid"));
    EXPECT_NE(readFile(uploads.file("upload-1/file-1")).find(std::to_string(SIGSEGV)), std::string::npos);

    const fs::path database = role.install() + "/appdata/ServiceCrashReportDB";
    ASSERT_TRUE(testsupport::waitFor([&] {
        return fs::is_directory(database / "completed") && !fs::is_empty(database / "completed");
    }));
    EXPECT_TRUE(fs::is_empty(database / "pending"));
}

// The installation's message queues live in shared memory, outside its
// folder; clean-up removes them too, and no other installation's.
TEST(ServiceRole, CleanupRemovesTheInstallationsMessageQueues) {
    RoleInstall role;
    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1"}), 0);
    const std::string id = role.installationId();
    ASSERT_FALSE(id.empty());
    testsupport::QueuePrefix other;
    std::vector<std::unique_ptr<interprocess::IDataLink>> links;
    for (const auto& [prefix, address] : {std::pair<std::string, std::string>{id, "Attended"},
                                          {id, "jsonsink"},
                                          {id, "AttendedUi-501"},
                                          {other.text(), "Attended"}}) {
        links.push_back(interprocess::IDataLink::create(prefix, address));
        ASSERT_TRUE(links.back()->init(100, 16384));
    }
    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1", "-TestCleanup"}), 0);
    for (const char* address : {"Attended", "jsonsink", "AttendedUi-501"}) {
        EXPECT_FALSE(fs::exists("/dev/shm/" + id + "_" + address)) << address;
    }
    EXPECT_TRUE(fs::exists(other.shmPath("Attended")));
}

TEST(ServiceRole, CleanupDeletesTheInstallationUnlessNoDel) {
    {
        RoleInstall role;
        // JSON true in a parameter file counts as true.
        std::ofstream(role.install() + "/params.json") << "{\"NoDel\": true}\n";
        ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1", "-TestCleanup"}), 0);
        EXPECT_TRUE(fs::exists(role.program()));
        EXPECT_NE(role.log().find("Cleanup files"), std::string::npos);
    }
    RoleInstall role;
    const std::string beside = role.file("beside.txt");
    std::ofstream(beside) << "not ours";
    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1", "-TestCleanup", "-TestUninstall"}), 0);
    std::string left;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(role.install(), ignored)) {
        left += " " + entry.path().string();
    }
    EXPECT_FALSE(fs::exists(role.install())) << "left:" << left;
    EXPECT_TRUE(fs::exists(beside));
}

// Every extraction of the role is bounded; its parameters may set the bound.
TEST(ServiceRole, TheUnzipByteLimitComesFromTheParameters) {
    const struct {
        const char* given;
        std::uint64_t limit;
    } cases[] = {{nullptr, macos::kDefaultUnzipByteLimit}, {"12345", 12345}, {"lots", macos::kDefaultUnzipByteLimit}};
    for (const auto& c : cases) {
        RoleInstall role;
        std::vector<std::string> arguments{"-RegisteredProcess", "-SessionId", "S1"};
        if (c.given != nullptr) {
            arguments.insert(arguments.end(), {"-UnzipByteLimit", c.given});
        }
        ASSERT_EQ(role.run(arguments), 0);
        EXPECT_NE(role.log().find("unzip byte limit " + std::to_string(c.limit)), std::string::npos)
            << (c.given != nullptr ? c.given : "none");
        EXPECT_EQ(role.log().find("UnzipByteLimit is no positive number") != std::string::npos,
                  c.given != nullptr && std::string(c.given) == "lots");
    }
}

// Both service roles remove their installation's folder whole: the programs'
// resources, what the role downloaded and the folders it made go with it,
// and the logger process's socket and hand-over file with the process.
TEST(ServiceRole, CleanupOfEitherRoleLeavesNothingOfTheInstallation) {
    for (const char* program : {"test_attended_role", "test_unattended_role"}) {
        RoleInstall role(program);
        for (const char* extra : {"SolvaneRemoteSupport.window.json", "messages.bin", "downloads/1.2/applet.zip",
                                  "var/tmp/Solvane Remote Support - a1b2c3/params.json", "holiday.jpg"}) {
            fs::create_directories(fs::path(role.install() + "/" + extra).parent_path());
            std::ofstream(role.install() + "/" + extra) << "left by the installation";
        }
        ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1", "-CompanyId", "C1", "-TestCleanup",
                            "-TestUninstall"}),
                  0);
        std::string left;
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(role.install(), ignored)) {
            left += " " + entry.path().string();
        }
        EXPECT_FALSE(fs::exists(role.install())) << program << " left:" << left;
        const auto place = role.loggerPlace();
        EXPECT_TRUE(testsupport::waitFor([&] { return !fs::exists(fs::symlink_status(place.socket)); }))
            << program;
        EXPECT_FALSE(fs::exists(place.handOver)) << program;
        for (const auto& entry : fs::directory_iterator(role.file("var/tmp"))) {
            EXPECT_NE(entry.path().extension(), ".pid") << "the PID file goes with the lock: " << entry.path();
        }
    }
}

TEST(ServiceRole, FoldersItCreatesAreNotWritableByOthers) {
    RoleInstall role;
    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1"}), 0);
    for (const std::string& path : {role.install() + "/appdata",
                                    role.install() + "/appdata/test_attended_role.log", role.file("var/tmp/S1.pid"),
                                    role.install() + "/params.json", role.install() + "/mandatory.json"}) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            continue;  // the PID file goes with the lock
        }
        EXPECT_EQ(info.st_mode & S_IWOTH, 0u) << path;
    }
}

TEST(UnattendedRole, OfflineRunsAsTheCustomerAttendedApp) {
    RoleInstall role("test_unattended_role");
    ASSERT_EQ(role.run({"-RegisteredProcess", "-CompanyId", "C9", "-Offline", "1", "-LogLevel", "0"}), 0);
    const std::string log = role.log();
    EXPECT_NE(log.find("][ CustomerAttendedApp ][    ApplicationHandler   ] - Stop Logger"), std::string::npos);
    EXPECT_NE(readFile(role.install() + "/unattended.json").find("\"SessionType\": \"Unattended\""),
              std::string::npos);
    EXPECT_EQ(role.started().size(), 1u);
    // It takes in its agent's records as the daemon does.
    EXPECT_NE(log.find("Initializing datalink, name: jsonsink"), std::string::npos) << log;
}

// The level column of a log line; empty for a line that is no record.
std::string levelOf(const std::string& line) {
    static const std::regex record(R"(\[ [^\]]+ \]\[ \d+ \]\[[^\]]+\]\[ (\w+) *\].*)");
    std::smatch match;
    return std::regex_match(line, match, record) ? match[1].str() : std::string();
}

// What follows " - " in a record line.
std::string messageOf(const std::string& line) {
    const auto at = line.find("] - ");
    return at == std::string::npos ? std::string() : line.substr(at + 4);
}

TEST(ServiceRole, LogFileOverALimitIsSetAsideAtStartAndRecordsBelowTheLevelAreNotWritten) {
    RoleInstall role;
    const std::string log = role.install() + "/appdata/test_attended_role.log";
    const std::string previous(1048577, 'x');
    fs::create_directories(role.install() + "/appdata");
    std::ofstream(log, std::ios::binary) << previous;
    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1", "-LogLevel", "3"}), 0);
    EXPECT_EQ(readFile(role.install() + "/appdata/test_attended_role_0001.log"), previous);

    const std::string written = role.log();
    EXPECT_EQ(written.rfind("\n\n[", 0), 0u) << written.substr(0, 80);
    std::set<std::string> levels;
    for (const std::string& line : linesOf(written)) {
        if (!levelOf(line).empty()) {
            levels.insert(levelOf(line));
        }
    }
    EXPECT_EQ(levels, (std::set<std::string>{"Warning", "Error", "Fatal"}));
    for (const char* kept : {"early Warning", "early Fatal", "late Error"}) {
        EXPECT_NE(written.find(kept), std::string::npos) << kept;
    }

    // A file within the limit is continued.
    ASSERT_EQ(role.run({"-RegisteredProcess", "-SessionId", "S1"}), 0);
    EXPECT_EQ(role.log().rfind(written, 0), 0u);
    EXPECT_FALSE(fs::exists(role.install() + "/appdata/test_attended_role_0002.log"));
}

// The logger process may come up late: the role keeps its records until it
// listens, then sends all of them from Debug up, in the order written.
TEST(ServiceRole, LoggerProcessListeningLateGetsEveryDebugRecordInOrderAndNoTrace) {
    RoleInstall role;
    const std::string quit = role.file("quit");
    testsupport::Subprocess instance(
        {role.program(), "-RegisteredProcess", "-SessionId", "S1", "-LogLevel", "0", "-TestQuitFile", quit});
    ASSERT_TRUE(testsupport::waitFor([&] { return role.log().find("early Fatal") != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::seconds(5));

    testsupport::SocketPeer loggerProcess({"listen", role.loggerSocket()});
    ASSERT_TRUE(loggerProcess.next("listening"));
    // The next reconnect tick, 3 s at most, and room for a busy machine.
    ASSERT_TRUE(loggerProcess.next("accepted", std::chrono::seconds(10)));
    std::ofstream(quit) << "";
    const auto status = instance.wait(std::chrono::seconds(20));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    std::vector<std::string> ours;
    std::multiset<std::string> received;
    std::set<std::string> levels;
    // Everything the role sent comes before its end closes the connection.
    for (const std::string& text : loggerProcess.framesUntilClosed()) {
        rapidjson::Document event;
        event.Parse(text.c_str());
        ASSERT_TRUE(event.IsObject() && event.HasMember("message") && event.HasMember("level")) << text;
        EXPECT_STREQ(event["sessionId"].GetString(), "S1");
        levels.insert(event["level"].GetString());
        const std::string message = event["message"].GetString();
        received.insert(message.substr(0, message.find('\n')));
        if (std::string(event["facility"].GetString()) == "TestApplication") {
            EXPECT_STREQ(event["app"].GetString(), "Service");
            ours.push_back(message);
        }
    }
    EXPECT_EQ(levels.count("Trace"), 0u);
    EXPECT_EQ(ours, (std::vector<std::string>{"early Debug", "early Info", "early Warning", "early Error",
                                              "early Fatal", "late Debug", "late Info", "late Warning", "late Error",
                                              "late Fatal"}));
    // Every record of the role's own file from Debug up reached the socket,
    // "Stop Logger", the last before the logger stops, among them. (A record
    // of the first moments may come twice: the logger replays its first
    // records to every sink it gets.)
    std::size_t checked = 0;
    for (const std::string& line : linesOf(role.log())) {
        const std::string level = levelOf(line);
        if (!level.empty() && level != "Trace") {
            EXPECT_GE(received.count(messageOf(line)), 1u) << line;
            ++checked;
        }
    }
    EXPECT_GT(checked, 20u);
    EXPECT_GE(received.count("Stop Logger"), 1u);
}

// The agent's records arrive on the daemon's "jsonsink" link and are written
// into the daemon's log under the agent's name.
TEST(UnattendedRole, AgentRecordsOnTheJsonSinkLinkLandInTheDaemonsLog) {
    testsupport::QueuePrefix installation;
    RoleInstall role("test_unattended_role");
    const std::string quit = role.file("quit");
    testsupport::Subprocess daemon({role.program(), "-RegisteredProcess", "-CompanyId", "C9", "-InstallationId",
                                    installation.text(), "-TestQuitFile", quit});
    // The link is opened before this line is logged.
    ASSERT_TRUE(testsupport::waitFor([&] { return role.log().find("application installation id") != std::string::npos; }));

    const auto agent = interprocess::IDataLink::create(installation.text(), "UnattendedUIJsonSink");
    ASSERT_TRUE(agent->init(100, 16384));
    for (const char* message : {"agent one", "agent two", "agent three"}) {
        const std::string record = testsupport::jsonText(common::ILoggerSink::Record(
            std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()), "77",
            "0x1a2b", true, common::ILogger::Level::Info, "UnattendedUI", "UnattendedUiApplication", message,
            common::metrics::Record()));
        ASSERT_TRUE(agent->send("jsonsink", std::vector<std::uint8_t>(record.begin(), record.end()),
                                interprocess::FrameOptions().quiet()));
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return role.log().find("agent three") != std::string::npos; }));
    std::ofstream(quit) << "";
    const auto status = daemon.wait(std::chrono::seconds(20));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    std::vector<std::string> agentLines;
    for (const std::string& line : linesOf(role.log())) {
        if (line.find("][ UnattendedUI ][ UnattendedUiApplication ] - ") != std::string::npos) {
            agentLines.push_back(messageOf(line));
        }
    }
    EXPECT_EQ(agentLines, (std::vector<std::string>{"agent one", "agent two", "agent three"}));
}

}  // namespace
