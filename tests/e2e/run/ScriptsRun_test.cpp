// The README's run command as a new user meets it: one attended session in
// the terminal, the service started as the product starts it (registered
// with our launchctl, which starts it and starts it again after a crash),
// here with the lines typed as a script; the Mac's screen as the technician
// sees and drives it; and the same against another backend, named with its
// CA and the proxy that reaches it.
#include "service/session/BackendPeer.h"

#include "support/LaunchRecord.h"
#include "support/RunProgram.h"
#include "support/SessionBackend.h"
#include "support/SquidProxy.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace p = sessiontest::peer;
using namespace std::chrono_literals;

constexpr const char* kPin = "123456";

// What a file of /proc holds; empty once its process has gone (a read then
// fails, which a stream would throw on).
std::string readText(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::string linkTarget(const fs::path& link) {
    std::error_code ignored;
    return fs::read_symlink(link, ignored).string();
}

// The processes of the emulated machine: those whose command line names it,
// or that run in it or from it (a run started with a relative path), with
// their command lines, the arguments joined by blanks.
std::map<int, std::string> processesOf(const std::string& machine) {
    std::map<int, std::string> found;
    std::error_code ignored;
    // Processes come and go while /proc is read: no step may throw.
    for (fs::directory_iterator entry("/proc", ignored), end; entry != end; entry.increment(ignored)) {
        const std::string name = entry->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) {
            continue;
        }
        std::string commandLine = readText(entry->path() / "cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        if (commandLine.find(machine) != std::string::npos ||
            linkTarget(entry->path() / "cwd").rfind(machine, 0) == 0 ||
            linkTarget(entry->path() / "exe").rfind(machine, 0) == 0) {
            found[std::stoi(name)] = commandLine;
        }
    }
    return found;
}

// Looks at the machine's command lines every few milliseconds while it
// lives, and keeps every one that holds the text.
class CommandLineWatch {
public:
    CommandLineWatch(std::string machine, std::string text)
        : _machine(std::move(machine)), _text(std::move(text)), _thread([this] { watch(); }) {}
    ~CommandLineWatch() {
        _stop = true;
        _thread.join();
    }
    std::set<std::string> found() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _found;
    }

private:
    void watch() {
        while (!_stop) {
            for (const auto& [pid, commandLine] : processesOf(_machine)) {
                if (commandLine.find(_text) != std::string::npos) {
                    std::lock_guard<std::mutex> lock(_mutex);
                    _found.insert(commandLine);
                }
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    std::string _machine;
    std::string _text;
    std::mutex _mutex;
    std::set<std::string> _found;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// scripts/run over this build's programs, its lines typed one by one and
// its output read as it comes.
class ScriptsRun {
public:
    explicit ScriptsRun(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> command{std::string(QUILLON_SOURCE_DIR) + "/scripts/run", "--programs",
                                          QUILLON_BIN_DIR, "--machine", machine()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        _run = std::make_unique<testsupport::Subprocess>(command, std::vector<std::string>{}, true);
    }
    // Nothing of the machine outlives the test, whatever became of the run.
    ~ScriptsRun() {
        _run->closeInput();
        _run->wait(120s);
        for (const auto& [pid, commandLine] : processesOf(machine())) {
            ::kill(pid, SIGKILL);
        }
    }

    std::string machine() const { return _folder.file("machine"); }
    void type(const std::string& line) { _run->writeInput(line + "\n"); }
    void endInput() { _run->closeInput(); }
    // Reads until a line holds the text; that line.
    std::optional<std::string> expect(const std::string& text, std::chrono::milliseconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto line = _run->readLine(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (!line) {
                return std::nullopt;
            }
            _output += *line + "\n";
            if (line->find(text) != std::string::npos) {
                return line;
            }
        }
        return std::nullopt;
    }
    // The exit code once the run has ended, the rest of its output read.
    std::optional<int> exitCode(std::chrono::milliseconds limit = 120s) {
        while (const auto line = _run->readLine(limit)) {
            _output += *line + "\n";
        }
        const auto status = _run->wait(limit);
        if (!status || !WIFEXITED(*status)) {
            return std::nullopt;
        }
        return WEXITSTATUS(*status);
    }
    const std::string& output() const { return _output; }

private:
    testsupport::TempDir _folder;
    std::unique_ptr<testsupport::Subprocess> _run;
    std::string _output;
};

// The message queues in shared memory named after the installation.
std::vector<std::string> queuesOf(const std::string& installationId) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ignored)) {
        if (entry.path().filename().string().rfind(installationId + "_", 0) == 0) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// This machine's facts as the system-information poll shows them.
std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof(name) - 1);
    return name;
}

std::string bootTime() {
    std::ifstream stat("/proc/stat");
    for (std::string line; std::getline(stat, line);) {
        if (line.rfind("btime ", 0) == 0) {
            const std::time_t booted = std::stoll(line.substr(6));
            std::tm utc{};
            gmtime_r(&booted, &utc);
            char text[32];
            std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc);
            return text;
        }
    }
    return "";
}

std::string memoryTotal() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        if (line.rfind("MemTotal:", 0) == 0) {
            const long long kib = std::stoll(line.substr(9));
            char text[32];
            std::snprintf(text, sizeof(text), "%.0f MiB", static_cast<double>(kib) / 1024.0);
            return text;
        }
    }
    return "";
}

// A parameter file's value of the key, as the file holds it now.
std::string storedValue(const fs::path& file, const std::string& key) {
    const std::string text = readText(file.string());
    std::smatch value;
    return std::regex_search(text, value, std::regex("\"" + key + "\"\\s*:\\s*\"([^\"]*)\"")) ? value[1].str()
                                                                                            : std::string();
}

// The logger process of the run presents the device's token, which reached
// the service through its owner-only parameter file, for its monitoring
// token, and uploads with that: neither token is on a command line or in a
// log file.
void expectTokensKeptSecret(const std::string& machine) {
    fs::path install;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(machine, ignored)) {
        if (entry.path().filename().string().rfind("QuillonRun-", 0) == 0) {
            install = entry.path();
        }
    }
    const fs::path parameters = install / "params.json";
    ASSERT_TRUE(testsupport::waitFor([&] { return !storedValue(parameters, "MonitoringToken").empty(); }, 30s))
        << "no monitoring token stored in " << parameters;
    EXPECT_EQ(fs::status(parameters).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (const std::string& token : {storedValue(parameters, "DeviceToken"), storedValue(parameters, "MonitoringToken")}) {
        ASSERT_GE(token.size(), 16u);
        for (const auto& [pid, commandLine] : processesOf(machine)) {
            EXPECT_EQ(commandLine.find(token), std::string::npos) << commandLine;
        }
        for (const auto& entry : fs::recursive_directory_iterator(install / "appdata", ignored)) {
            if (entry.is_regular_file(ignored)) {
                EXPECT_EQ(readText(entry.path().string()).find(token), std::string::npos) << entry.path();
            }
        }
    }
}

TEST(ScriptsRun, ASessionConnectsChatsShowsTheSystemAndEndsLeavingNothingBehind) {
    ScriptsRun run;
    for (const char* line : {"hello from the technician", "user: hello from the user", "/diag get_log_level", "sysinfo",
                             "sysinfo stop", "end"}) {
        run.type(line);
    }
    // In this order: the registration, the instance launchd started, the
    // session named by PIN code, the connection, the technician's line in
    // the user's chat window, the user's at the technician's and back in the
    // window, a diagnostics answer, this machine's facts, the end, and
    // nothing of the installation left.
    const std::vector<std::string> steps{
        "Registering the attended service with launchd",
        "The attended service runs as launchd started it (pid ",
        "[technician] The Mac gives PIN code 123456; the backend names session demo-session",
        "[technician] The Mac connected (connection 1)",
        "[technician] The Mac asks to join session demo-session; accepted, picked up by Tess",
        "[user] Technician: hello from the technician",
        "[technician] user: hello from the user",
        "[user] You: hello from the user",
        "[technician] Mac: get_log_level == ",
        "[technician] Tess asks for the Mac's system information",
        "[technician] The Mac's host name: " + hostName(),
        "[technician] The Mac booted at " + bootTime() + " (UTC)",
        "[technician] The Mac's memory: " + memoryTotal() + ", ",
        "[technician] The Mac's processes: ",
        "[technician] Tess ends the session",
        "[technician] The Mac ends the session",
        "[user] the user interface quits",
        "The attended service ended and removed its launchd job",
        "The installation removed itself: nothing of it is left",
    };
    for (const std::string& step : steps) {
        ASSERT_TRUE(run.expect(step)) << "no \"" << step << "\" after the step before it in:\n" << run.output();
        if (step.find("picked up by Tess") != std::string::npos) {
            ASSERT_NO_FATAL_FAILURE(expectTokensKeptSecret(run.machine()));
        }
    }
    EXPECT_EQ(run.exitCode(), 0) << run.output();
    const std::string& output = run.output();
    // The run's logger process got its token from the backend stand-in and
    // uploaded the session's records to it.
    EXPECT_NE(output.find("[technician] The Mac's logger process asks for its monitoring token: given"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("refuses an upload"), std::string::npos) << output;
    std::smatch uploaded;
    ASSERT_TRUE(std::regex_search(
        output, uploaded, std::regex("The log-collection service got ([0-9]+) log records from the Mac in [0-9]+ uploads")))
        << output;
    EXPECT_GT(std::stoi(uploaded[1].str()), 0);
    // The user interface connects to the service while the service joins the
    // session, so its line may come before or after the join's.
    EXPECT_LT(output.find("[user] connected to the attended service"),
              output.find("[user] Technician: hello from the technician"))
        << output;
    EXPECT_EQ(output.find("[user] Technician: /diag"), std::string::npos) << "the user sees no diagnostics command";

    EXPECT_FALSE(fs::exists(run.machine())) << output;
    EXPECT_EQ(processesOf(run.machine()), (std::map<int, std::string>{}));
    std::smatch installation;
    ASSERT_TRUE(std::regex_search(output, installation, std::regex("QuillonRun-([A-Za-z0-9]{10})")));
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ignored)) {
        EXPECT_NE(entry.path().filename().string().rfind(installation[1].str() + "_", 0), 0u) << entry.path();
    }
}

// A service killed as a crash would end it is started again by launchd and
// rejoins the session by the id its parameter file keeps; the PIN code
// reached it through that file alone, never a command line.
TEST(ScriptsRun, AKilledServiceComesBackThroughLaunchdAndRejoinsWithNoPinOnAnyCommandLine) {
    std::unique_ptr<CommandLineWatch> watch;
    ScriptsRun run;
    watch = std::make_unique<CommandLineWatch>(run.machine(), kPin);
    const auto started = run.expect("The attended service runs as launchd started it (pid ");
    ASSERT_TRUE(started) << run.output();
    const int pid = std::stoi(started->substr(started->find("(pid ") + 5));
    ASSERT_TRUE(run.expect("picked up by Tess")) << run.output();
    run.type("before the crash");
    ASSERT_TRUE(run.expect("[user] Technician: before the crash")) << run.output();

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const auto again = run.expect("The attended service runs as launchd started it (pid ", 40s);
    ASSERT_TRUE(again) << run.output();
    EXPECT_NE(std::stoi(again->substr(again->find("(pid ") + 5)), pid);
    ASSERT_TRUE(run.expect("[technician] The Mac connected (connection 2)")) << run.output();
    ASSERT_TRUE(run.expect("[technician] The Mac asks to join session demo-session; accepted, picked up by Tess"))
        << run.output();
    run.type("user: after the crash");
    ASSERT_TRUE(run.expect("[technician] user: after the crash")) << run.output();
    ASSERT_TRUE(run.expect("[user] You: after the crash")) << run.output();
    run.type("end");
    EXPECT_TRUE(run.expect("The attended service ended and removed its launchd job")) << run.output();
    run.exitCode();
    EXPECT_EQ(run.output().find("PIN code 123456", run.output().find("(connection 2)")), std::string::npos)
        << "the restarted service joined by its session id";
    EXPECT_EQ(watch->found(), std::set<std::string>{});
}

// Another backend, reached through the proxy given and trusted by the CA
// given: its session's web socket named on the command line, or its website,
// to which the PIN code typed first goes (and no command line holds it).
// Every other typed line is the user's.
TEST(ScriptsRun, AnotherBackendIsReachedThroughItsProxyWithItsCa) {
    testsupport::TempDir pki;
    testsupport::TestCertificateMaker maker(pki.file("certificates"));
    const auto ca = maker.selfSigned("ca", testsupport::CertificateSpec::authority("Other Backend CA"));
    const auto server = maker.issue(
        "server", testsupport::CertificateSpec::server("ws.quillon.test", {"ws.quillon.test", "www.quillon.test"}), ca);
    for (const bool byPinCode : {false, true}) {
        SCOPED_TRACE(byPinCode ? "the website, by PIN code" : "the session's web socket");
        testsupport::SessionBackend backend(QUILLON_SESSION_PROTOCOL_PYTHON_DIR, server, {true});
        testsupport::SquidProxy squid({}, {"ws.quillon.test", "www.quillon.test"});
        const std::string websocket = "wss://ws.quillon.test:" + std::to_string(backend.port()) + "/session/other";
        std::vector<std::string> arguments{"--ca", ca.certificate, "--proxy",
                                           "127.0.0.1:" + std::to_string(squid.port()), "--backend"};
        if (byPinCode) {
            ASSERT_TRUE(backend.command(testsupport::SessionBackend::answer(
                "InitPrivateSession", 201, R"({"SessionId":"other","WebsocketUrl":")" + websocket + R"("})")));
            arguments.push_back("https://www.quillon.test:" + std::to_string(backend.restPort()));
        } else {
            arguments.push_back(websocket);
        }
        std::unique_ptr<CommandLineWatch> watch;
        ScriptsRun run(arguments);
        watch = std::make_unique<CommandLineWatch>(run.machine(), "918273");
        if (byPinCode) {
            ASSERT_TRUE(run.expect("Type the PIN code of the session:")) << run.output();
            run.type("918273");
        }
        const auto join = backend.waitForMessage("ConnectToSession", 0, 60s);
        ASSERT_TRUE(join) << run.output();
        EXPECT_EQ(backend.reports()[*join].text({"message", "Payload", "SessionId"}),
                  byPinCode ? "other" : "demo-session");
        if (byPinCode) {
            ASSERT_EQ(backend.requests().size(), 1u);
            EXPECT_NE(backend.requests()[0].text({"body"}).find(R"("PrivateCode":"918273")"), std::string::npos);
        }
        ASSERT_TRUE(backend.command(testsupport::SessionBackend::accept({p::pickedUpEvent("e-1", 1000, "Ben")})));
        ASSERT_TRUE(run.expect("[user] connected to the attended service")) << run.output();
        run.type("hello from the user");
        EXPECT_TRUE(backend.waitForMessage("SendChatMessage", 0, 30s)) << run.output();
        run.endInput();
        EXPECT_TRUE(run.exitCode()) << run.output();
        bool tunnelled = false;
        for (const std::string& line : squid.accessLog()) {
            tunnelled =
                tunnelled || line.find("CONNECT ws.quillon.test:" + std::to_string(backend.port())) != std::string::npos;
        }
        EXPECT_TRUE(tunnelled) << "the session's web socket went through the proxy";
        EXPECT_EQ(watch->found(), std::set<std::string>{});
        EXPECT_EQ(processesOf(run.machine()), (std::map<int, std::string>{}));
    }
}

// Each step appears in the output after the one before it.
void expectInOrder(const std::string& output, const std::vector<std::string>& steps) {
    std::size_t at = 0;
    for (const std::string& step : steps) {
        const auto found = output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "no \"" << step << "\" after the step before it in:\n" << output;
        at = found + step.size();
    }
}

// What a PNG file shows, read by Python's zlib: "WIDTHxHEIGHT COLOURS", the
// number of different colours in it; empty when it is no 8-bit RGB PNG.
std::string pngFacts(const std::string& path) {
    const std::string reader = R"(
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
at, idat = 8, b""
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        assert (depth, colour) == (8, 2)
    elif kind == b"IDAT":
        idat += body
    at += 12 + length
raw, stride = zlib.decompress(idat), width * 3 + 1
colours = {raw[y * stride + 1 + x * 3:y * stride + 4 + x * 3] for y in range(0, height, 4) for x in range(0, width, 4)}
print("%dx%d %d" % (width, height, len(colours)))
)";
    std::string output;
    if (testsupport::runProgram({"/usr/bin/python3", "-c", reader, path}, &output) != 0) {
        return "";
    }
    return output.substr(0, output.find('\n'));
}

// The Mac's screen is a virtual X display of the run's own, with a clock and
// a typing window: the technician gets its picture after the pickup, writes
// it as PNG files, clicks and types on it, and the picture comes back after
// a pause and a dropped connection.
TEST(ScriptsRun, TheTechnicianSeesTheScreenClicksAndTypesOnIt) {
    testsupport::TempDir folder;
    const std::string machine = folder.file("machine");
    const std::string screens = folder.file("screens");
    std::string output;
    testsupport::RunOptions options;
    options.input = "screen\nclick 400 300\ntype hi there\npause\nscreen\nresume\nhold\nreturn\ndrop\nscreen\nend\n";
    options.captureErrors = true;
    const int status = testsupport::runProgram({std::string(QUILLON_SOURCE_DIR) + "/scripts/run", "--programs",
                                                QUILLON_BIN_DIR, "--machine", machine, "--screens", screens},
                                               options, &output);
    EXPECT_EQ(status, 0) << output;
    const std::vector<std::string> steps{
        "[technician] The media call with the Mac is up",
        "[technician] The Mac's screen arrives: 1024 x 768 pixels",
        "[technician] The screen as the technician sees it: " + screens + "/screen-1.png (1024 x 768 pixels)",
        "[screen] The pointer on the X display: x:400 y:300 ",
        "[screen] The typing window on the X display got: \"hi there\"",
        "[technician] The Mac stops sending its screen",
        "[technician] No picture of the Mac's screen to write: the Mac stopped sending its screen",
        "[technician] The Mac's screen arrives: 1024 x 768 pixels",
        "[technician] The media connection drops; the console offers it again",
        "[technician] The media call with the Mac is up",
        "[technician] The Mac's screen arrives: 1024 x 768 pixels",
        "[technician] The screen as the technician sees it: " + screens + "/screen-2.png (1024 x 768 pixels)",
        "The installation removed itself: nothing of it is left",
    };
    ASSERT_NO_FATAL_FAILURE(expectInOrder(output, steps));
    // The display's size, and its content: a clock and a window on black.
    for (const char* name : {"/screen-1.png", "/screen-2.png"}) {
        const std::string facts = pngFacts(screens + name);
        ASSERT_EQ(facts.rfind("1024x768 ", 0), 0u) << name << ": " << facts;
        EXPECT_GE(std::stoi(facts.substr(9)), 2) << name << ": " << facts;
    }
    EXPECT_NE(testsupport::readFile(screens + "/screen-1.png"), testsupport::readFile(screens + "/screen-2.png"))
        << "the clock moved, and the text was typed in between";
    EXPECT_FALSE(fs::exists(machine)) << output;
    EXPECT_EQ(processesOf(machine), (std::map<int, std::string>{}));
}

// A "screen" whose picture does not come (here the technician's console
// stands still while it is asked) says so, with what the run knows of why,
// before the run's own wait for the line would give up, and the run goes on.
TEST(ScriptsRun, AScreenWhosePictureDoesNotComeSaysWhyAndTheRunGoesOn) {
    testsupport::TempDir screens;
    ScriptsRun run({"--screens", screens.path()});
    ASSERT_TRUE(run.expect("[technician] The Mac's screen arrives: ")) << run.output();
    int console = 0;
    for (const auto& [pid, commandLine] : processesOf(run.machine())) {
        if (commandLine.find("technician_console.py") != std::string::npos) {
            console = pid;
        }
    }
    ASSERT_NE(console, 0) << "no console stand-in";
    run.type("screen");
    ASSERT_EQ(::kill(console, SIGSTOP), 0);
    const auto line = run.expect("[technician] No picture came for screen-1.png: ", 40s);
    ::kill(console, SIGCONT);
    ASSERT_TRUE(line) << run.output();
    EXPECT_NE(line->find("the console stand-in did not take the request for the pixels"), std::string::npos) << *line;
    run.type("end");
    ASSERT_TRUE(run.expect("The installation removed itself: nothing of it is left")) << run.output();
    EXPECT_EQ(run.exitCode(), 0) << run.output();
    EXPECT_EQ(run.output().find("did not come within"), std::string::npos) << run.output();
    EXPECT_FALSE(fs::exists(screens.file("screen-1.png")));
}

// With --log the service's log file runs along in the terminal, through the
// quit. (What the service logs while its clean-up removes the installation,
// log file and all, may never reach the file.)
TEST(ScriptsRun, WithLogTheServicesLogFileIsShownAsItGrows) {
    testsupport::TempDir folder;
    std::string output;
    testsupport::RunOptions options;
    options.input = "end\n";
    options.captureErrors = true;
    const int status = testsupport::runProgram({std::string(QUILLON_SOURCE_DIR) + "/scripts/run", "--programs",
                                                QUILLON_BIN_DIR, "--machine", folder.file("machine"), "--log"},
                                               options, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[technician] The Mac ends the session"), std::string::npos) << output;
    const auto last = output.find("][  Service  ][        ServiceApp       ] - Quit with reason: TechnicianClose");
    EXPECT_NE(last, std::string::npos) << output;
    EXPECT_NE(output.find("The attended service ended and removed its launchd job", last), std::string::npos) << output;
}

// One role in the foreground: as its registered instance without arguments,
// with the arguments given otherwise, its log file shown to its end. The
// unattended daemon without a website ends at once.
TEST(ScriptsRun, ARoleRunsInTheForegroundWithItsLogShown) {
    const std::string daemon = "KelvoroRemoteSupportUnattendedDaemon";
    const struct {
        std::vector<std::string> arguments;
        std::string shown;
    } cases[] = {
        {{}, "-RegisteredProcess -SessionId demo-session -LogLevel 1"},
        {{"-RegisteredProcess", "-SessionId", "other-session", "-LogLevel", "0"},
         "-RegisteredProcess -SessionId other-session -LogLevel 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        testsupport::TempDir folder;
        std::vector<std::string> command{std::string(QUILLON_SOURCE_DIR) + "/scripts/run", "--programs",
                                         QUILLON_BIN_DIR, "--machine", folder.file("machine"), "unattended"};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        std::string output;
        testsupport::RunOptions options;
        options.captureErrors = true;
        const int status = testsupport::runProgram(command, options, &output);
        EXPECT_EQ(status, 1) << output;
        EXPECT_EQ(output.rfind("Running " + daemon + " " + c.shown + " in ", 0), 0u) << output;
        const std::string session = c.shown.substr(c.shown.find("-SessionId ") + 11);
        EXPECT_NE(output.find("SessionId: " + session.substr(0, session.find(' '))), std::string::npos) << output;
        const auto stopped = output.find("] - Stop Logger");
        EXPECT_NE(stopped, std::string::npos) << output;
        EXPECT_NE(output.find(daemon + " ended with exit code 1", stopped), std::string::npos) << output;
        // The message queues of the installation the role named itself go
        // with the run.
        std::smatch folderName;
        ASSERT_TRUE(std::regex_search(output, folderName, std::regex("QuillonRun-[A-Za-z0-9]{10}")));
        const std::string parameters =
            testsupport::readFile(folder.file("machine/" + folderName.str() + "/mandatory.json"));
        std::smatch installation;
        ASSERT_TRUE(std::regex_search(parameters, installation,
                                      std::regex("\"InstallationId\": *\"([A-Za-z0-9]+)\"")))
            << parameters;
        EXPECT_EQ(queuesOf(installation[1].str()), std::vector<std::string>{});
    }
}

}  // namespace
