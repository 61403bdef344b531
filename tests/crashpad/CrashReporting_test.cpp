// End to end: a client process starts the real handler program, crashes,
// and the handler uploads the report to a real HTTP server on loopback.
#include "crashpad/client/CrashpadClient.h"

#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Adjacent literals are joined at compile time, so the directory macros must expand to string
// literals.
const std::string kHandler = QUILLON_BIN_DIR "/crashpad_handler";
const std::string kClient = QUILLON_BIN_DIR "/crashpad_test_client";
const std::string kServer = QUILLON_PEERS_DIR "/crash_upload_server.py";

// The session value holds a space, an "=" and a two-byte UTF-8 character, so it tests quoting,
// splitting and encoding on the whole way from the client's arguments to the upload form.
const std::map<std::string, std::string> kAnnotations{
    {"format", "minidump"},
    {"version", "1.0.0.1"},
    {"hostname", "test-host"},
    {"sessionid", "s e=s\xc3\xa4on"},
};

// Gives the client its "key=value" arguments in key order. A value may hold "=" itself, as in
// "sessionid=s e=s...", so the receiver has to split at the first one.
std::vector<std::string> annotationArguments(const std::map<std::string, std::string>& annotations) {
    std::vector<std::string> arguments;
    for (const auto& [key, value] : annotations) {
        arguments.push_back(key + "=" + value);
    }
    return arguments;
}

// The names of the files in a folder, sorted.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    // With an error code, opening a missing folder gives an empty range instead of an exception,
    // so a database folder that does not exist reads as having no files.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// A loopback port nothing listens on.
int closedPort() {
    // sin_port stays 0, so bind lets the kernel pick a free port and getsockname tells which. The
    // socket never listens and is closed again, so connecting to that port should be refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One request as the server peer recorded it. The file members describe the first file; fileCount
// shows whether more came along.
struct Upload {
    std::string method;
    std::string target;
    std::string contentType;
    std::map<std::string, std::string> fields;
    std::string fileField;
    std::string fileName;
    std::string fileContent;
    std::size_t fileCount = 0;
};

// The upload server peer, on a free loopback port.
class UploadServer {
public:
    struct Tls {
        std::string certificate;
        std::string key;
    };

    // Returns only after the server has announced its port, so a client started afterwards cannot
    // be too early. The line "port 40123" gives "40123", as the prefix is five characters long.
    // Without such a line within ten seconds the constructor throws.
    explicit UploadServer(const std::string& folder, int status = 200, const Tls* tls = nullptr,
                          bool interim = false)
        : _folder(folder), _process(arguments(folder, status, tls, interim)), _tls(tls != nullptr) {
        const auto line = _process.readLine(10s);
        if (!line || line->rfind("port ", 0) != 0) {
            throw std::runtime_error("the upload server did not start");
        }
        _port = line->substr(5);
    }

    std::string url(const std::string& token) const {
        // With TLS the address uses the name localhost, because the certificate made in the https
        // test names that host and not 127.0.0.1.
        return (_tls ? "https://localhost:" : "http://127.0.0.1:") + _port + "/api/dump?token=" + token;
    }

    // Reads the records upload-1, upload-2 and so on, and stops at the first missing number. Call
    // it once the handler has ended, or a record may still be on its way.
    std::vector<Upload> uploads() const {
        std::vector<Upload> result;
        for (int n = 1; fs::exists(_folder + "/upload-" + std::to_string(n)); ++n) {
            const std::string record = _folder + "/upload-" + std::to_string(n);
            rapidjson::Document json;
            json.Parse(testsupport::readFile(record + "/request.json").c_str());
            Upload upload;
            upload.method = json["method"].GetString();
            upload.target = json["target"].GetString();
            upload.contentType = json["content_type"].GetString();
            for (const auto& field : json["fields"].GetObject()) {
                upload.fields[field.name.GetString()] = field.value.GetString();
            }
            const auto& files = json["files"].GetArray();
            upload.fileCount = files.Size();
            if (!files.Empty()) {
                upload.fileField = files[0]["field"].GetString();
                upload.fileName = files[0]["filename"].GetString();
                // The server names the stored file itself in "stored"; the file name sent by the
                // client is used only for comparison.
                upload.fileContent = testsupport::readFile(record + "/" + files[0]["stored"].GetString());
            }
            result.push_back(upload);
        }
        return result;
    }

private:
    // Static because the constructor's initializer list calls it before the process member exists.
    // It also creates the folder, so that is in place before the server starts.
    static std::vector<std::string> arguments(const std::string& folder, int status, const Tls* tls,
                                              bool interim) {
        fs::create_directories(folder);
        std::vector<std::string> argv{"/usr/bin/python3", kServer, "--folder", folder, "--status",
                                      std::to_string(status)};
        if (tls != nullptr) {
            argv.insert(argv.end(), {"--cert", tls->certificate, "--key", tls->key});
        }
        if (interim) {
            argv.push_back("--interim");
        }
        return argv;
    }

    std::string _folder;
    testsupport::Subprocess _process;
    bool _tls;
    std::string _port;
};

class CrashReporting : public testing::Test {
protected:
    // `status` is the raw wait status, to be read with the W... macros. On Linux the initial -1
    // counts neither as exited nor as signaled, so a client that never ended fails both kinds of
    // check.
    struct ClientRun {
        int status = -1;
        pid_t pid = 0;
    };

    // Runs the client to its end, and waits for its handler, which holds
    // the client's output, to end as well.
    ClientRun runClient(const std::string& url, bool uploads, const std::string& how,
                        const std::map<std::string, std::string>& annotations = kAnnotations,
                        const std::vector<std::string>& environment = {}) {
        // The client takes its arguments by position: handler program, database, address, upload
        // switch and the way to end. The "key=value" pairs must come last.
        std::vector<std::string> argv{kClient, kHandler, database(), url, uploads ? "1" : "0", how};
        const auto extra = annotationArguments(annotations);
        argv.insert(argv.end(), extra.begin(), extra.end());
        testsupport::Subprocess client(argv, environment);
        ClientRun run;
        run.pid = client.pid();
        const auto status = client.wait(20s);
        EXPECT_TRUE(status) << "the client did not end";
        // The database folders and the server's records are final only after this second wait. The
        // client may be gone while its handler is still uploading or moving the report.
        EXPECT_TRUE(client.waitForOutputEnd(20s)) << "the handler did not end";
        run.status = status.value_or(-1);
        return run;
    }

    std::string database() const { return _dir.file("ServiceCrashReportDB"); }
    std::vector<std::string> pending() const { return filesIn(database() + "/pending"); }
    std::vector<std::string> completed() const { return filesIn(database() + "/completed"); }
    // Gives an empty string unless exactly one report is completed, so a comparison with it does
    // not silently pick one of several.
    std::string completedReport() const {
        const auto names = completed();
        return names.size() == 1 ? testsupport::readFile(database() + "/completed/" + names[0]) : "";
    }
    std::string uploadsFolder(const std::string& name = "uploads") const { return _dir.file(name); }
    std::string deadUrl() const {
        return "http://127.0.0.1:" + std::to_string(closedPort()) + "/api/dump?token=T";
    }

    // Each test gets a new fixture and so a new folder. Tests that loop over several cases share
    // it between rounds and have to clear it themselves.
    testsupport::TempDir _dir;
};

// `how` is the argument that tells the client how to crash; `name` and `crashingFunction` are
// texts the report must contain.
struct FatalCase {
    const char* how;
    int signal;
    const char* name;
    const char* crashingFunction;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FatalCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FatalCase& c, std::ostream* out) {
    *out << c.how;
}

class FatalSignal : public CrashReporting, public testing::WithParamInterface<FatalCase> {};

TEST_P(FatalSignal, WritesOneReportAndDiesByTheSignal) {
    const FatalCase& c = GetParam();
    auto annotations = kAnnotations;
    annotations["note"] = "two\nlines";
    // Uploads are off and the address is dead, so the report has to stay in pending/, where the
    // checks below look for it.
    const ClientRun run = runClient(deadUrl(), false, c.how, annotations);
    // Writing the report must not swallow the signal: the parent still has to see the process die
    // by it, not exit with a code.
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), c.signal);

    EXPECT_TRUE(filesIn(database() + "/new").empty());
    EXPECT_TRUE(completed().empty());
    const auto reports = pending();
    ASSERT_EQ(reports.size(), 1u);
    // The name is digits, a dash and the client's pid: for pid 4242, 1700000000-4242.crash
    // matches.
    EXPECT_TRUE(std::regex_match(reports[0], std::regex("[0-9]+-" + std::to_string(run.pid) + "\\.crash")))
        << reports[0];
    const std::string path = database() + "/pending/" + reports[0];
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);

    const std::string report = testsupport::readFile(path);
    // rfind with position 0 can match only at the very start, so this means "starts with" and the
    // signal must be the first line.
    EXPECT_EQ(report.rfind("signal: " + std::to_string(c.signal) + " " + c.name + "\n", 0), 0u) << report;
    EXPECT_NE(report.find("\npid: " + std::to_string(run.pid) + "\n"), std::string::npos) << report;
    // The line break in the note must appear as a backslash and an n. Written raw, it would split
    // the annotation over two lines.
    for (const char* line : {"annotation: format=minidump\n", "annotation: version=1.0.0.1\n",
                             "annotation: sessionid=s e=s\xc3\xa4on\n", "annotation: note=two\\nlines\n"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    }
    const auto backtrace = report.find("\nbacktrace:\n");
    ASSERT_NE(backtrace, std::string::npos) << report;
    // The search starts at the backtrace heading, so a match in the lines above it does not count.
    EXPECT_NE(report.find(c.crashingFunction, backtrace), std::string::npos) << report;
    EXPECT_NE(report.find("crashpad_test_client", backtrace), std::string::npos) << report;
}

// A stack overflow arrives as SIGSEGV too, but with no room left on the normal stack, so catching
// it needs an alternate signal stack. `how` also becomes the test's name and must therefore be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Signals, FatalSignal,
    testing::Values(FatalCase{"segv", SIGSEGV, "SIGSEGV", "crashBySegv"},
                    FatalCase{"stack", SIGSEGV, "SIGSEGV", "crashByStackOverflow"},
                    FatalCase{"bus", SIGBUS, "SIGBUS", "crashByBus"},
                    FatalCase{"fpe", SIGFPE, "SIGFPE", "crashByRaise"},
                    FatalCase{"ill", SIGILL, "SIGILL", "crashByIllegalInstruction"},
                    FatalCase{"abort", SIGABRT, "SIGABRT", "crashByAbort"},
                    FatalCase{"trap", SIGTRAP, "SIGTRAP", "crashByRaise"}),
    [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.how); });

TEST_F(CrashReporting, UploadsTheReportWithItsAnnotationsAndCompletesIt) {
    UploadServer server(uploadsFolder());
    const ClientRun run = runClient(server.url("T0k3n"), true, "segv");
    ASSERT_TRUE(WIFSIGNALED(run.status));

    EXPECT_TRUE(pending().empty());
    ASSERT_EQ(completed().size(), 1u);
    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const Upload& upload = uploads[0];
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.target, "/api/dump?token=T0k3n");
    EXPECT_EQ(upload.contentType.rfind("multipart/form-data; boundary=", 0), 0u) << upload.contentType;
    // Compares the whole maps, so an extra form field fails just as a missing or altered one does.
    EXPECT_EQ(upload.fields, kAnnotations);
    EXPECT_EQ(upload.fileCount, 1u);
    EXPECT_EQ(upload.fileField, "upload_file_minidump");
    EXPECT_EQ(upload.fileName, completed()[0]);
    // The bytes sent and the file kept in completed/ must be the same; completing a report does
    // not rewrite it.
    EXPECT_EQ(upload.fileContent, completedReport());
    EXPECT_NE(upload.fileContent.find("signal: 11 SIGSEGV\n"), std::string::npos);
}

// HTTP/1.1 lets a server send interim answers (such as "100 Continue") before
// its final one, also unasked; the final one decides.
TEST_F(CrashReporting, InterimAnswerBeforeTheFinalOneIsPassedOver) {
    UploadServer server(uploadsFolder(), 200, nullptr, true);
    const ClientRun run = runClient(server.url("T"), true, "segv");
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(server.uploads().size(), 1u);
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(completed().size(), 1u);
}

TEST_F(CrashReporting, UploadsOffLeavesTheReportPending) {
    // A reachable server is running here, so an empty record shows that the switch held the report
    // back, not a failed connection.
    UploadServer server(uploadsFolder());
    const ClientRun run = runClient(server.url("T"), false, "abort");
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(pending().size(), 1u);
    EXPECT_TRUE(completed().empty());
    EXPECT_TRUE(server.uploads().empty());
}

// A report that could not be delivered waits for the next run of the
// process, whose handler sends it with the annotations of the run that
// crashed.
TEST_F(CrashReporting, UndeliveredReportIsUploadedByTheNextRun) {
    // 0 stands for no server at all; the other values are the status the first server answers
    // with.
    for (const int status : {0, 500, 404}) {
        SCOPED_TRACE(status == 0 ? "server unreachable" : "server answers " + std::to_string(status));
        // All rounds share the fixture's folder. A leftover report or upload record would be
        // counted in the next round.
        fs::remove_all(database());
        fs::remove_all(uploadsFolder("refusing"));
        fs::remove_all(uploadsFolder());
        auto crashed = kAnnotations;
        crashed["sessionid"] = "first";
        {
            // Lives only for the crashing run, so the refusing server is not the one the second
            // run talks to.
            std::unique_ptr<UploadServer> refusing;
            std::string url = deadUrl();
            if (status != 0) {
                refusing = std::make_unique<UploadServer>(uploadsFolder("refusing"), status);
                url = refusing->url("T");
            }
            const ClientRun run = runClient(url, true, "segv", crashed);
            ASSERT_TRUE(WIFSIGNALED(run.status));
            EXPECT_EQ(pending().size(), 1u);
            EXPECT_TRUE(completed().empty());
            if (refusing) {
                // Exactly one attempt: the handler must not repeat a refused upload within the
                // same run.
                EXPECT_EQ(refusing->uploads().size(), 1u);
            }
        }

        UploadServer server(uploadsFolder());
        // The two runs differ in sessionid alone, which is enough to tell whose annotations are
        // sent at the end.
        auto later = kAnnotations;
        later["sessionid"] = "second";
        // This client exits normally and adds no report of its own, so the one completed report is
        // the one left by the crash.
        const ClientRun run = runClient(server.url("T"), true, "exit", later);
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 0);
        EXPECT_TRUE(pending().empty());
        EXPECT_EQ(completed().size(), 1u);
        const auto uploads = server.uploads();
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].fields, crashed);
    }
}

// Over https the server's certificate must be trusted and name the host; the
// test makes its trust anchor known to OpenSSL through SSL_CERT_FILE.
TEST_F(CrashReporting, HttpsUploadNeedsATrustedServer) {
    const std::string certificate = _dir.file("server.pem");
    const std::string key = _dir.file("server.key");
    // The certificate is self-signed, so the file the server presents can also serve as the trust
    // anchor. Its alternative name matches the host in the server's address, and -nodes leaves the
    // key unencrypted, so no passphrase is asked for.
    testsupport::Subprocess openssl({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                     "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                                     "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout", key,
                                     "-out", certificate});
    const auto made = openssl.wait(20s);
    ASSERT_TRUE(made && WIFEXITED(*made) && WEXITSTATUS(*made) == 0);
    const UploadServer::Tls tls{certificate, key};

    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "untrusted");
        fs::remove_all(database());
        fs::remove_all(uploadsFolder());
        UploadServer server(uploadsFolder(), 200, &tls);
        // Both variables are set in both rounds, so OpenSSL's default certificate locations do not
        // decide the outcome. In the first round they name paths that do not exist.
        const std::vector<std::string> environment{
            "SSL_CERT_FILE=" + (trusted ? certificate : _dir.file("no-such-bundle.pem")),
            "SSL_CERT_DIR=" + _dir.file("no-such-folder")};
        const ClientRun run = runClient(server.url("T"), true, "segv", kAnnotations, environment);
        ASSERT_TRUE(WIFSIGNALED(run.status));
        // In the first round the server must have recorded no request at all, and the report stays
        // pending like any other undelivered one.
        EXPECT_EQ(server.uploads().size(), trusted ? 1u : 0u);
        EXPECT_EQ(completed().size(), trusted ? 1u : 0u);
        EXPECT_EQ(pending().size(), trusted ? 0u : 1u);
    }
}

// In /proc each argument ends with a zero byte: "a\0bc\0" is cut at 1 and at 4 and gives "a" and
// "bc". Empty text gives no arguments.
std::vector<std::string> commandLineOf(pid_t pid) {
    const std::string text = testsupport::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        arguments.push_back(text.substr(start, end - start));
    }
    return arguments;
}

// The handler serving `database`, found by its command line.
pid_t findHandler(const std::string& database) {
    // The handler starts at its own pace, so /proc is scanned again every 10 ms for up to ten
    // seconds. The result is 0 if it never shows up.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            // Process folders have names made of digits only. Skipping the others, such as "self",
            // also keeps std::stoi from throwing.
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            const pid_t pid = std::stoi(name);
            const auto arguments = commandLineOf(pid);
            // The client has the handler's path on its command line as well, but not as argument
            // 0. The database must be the handler's first option, or this search will not find it.
            if (arguments.size() > 1 && arguments[0] == kHandler && arguments[1] == "--database=" + database) {
                return pid;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// The address carries the upload token, which any local user could read on
// a command line; the handler gets it through a pipe. It gets none of the
// client's other descriptors either, and lives in a session of its own, so
// what ends the client's process group does not end it.
TEST_F(CrashReporting, HandlerGetsNoTokenOnItsCommandLineAndNoDescriptors) {
    UploadServer server(uploadsFolder());
    // "wait" keeps the client alive while its handler is examined. runClient does not fit here,
    // because it returns only after both have ended.
    std::vector<std::string> argv{kClient, kHandler, database(), server.url("S3cr3tT0k3n"), "1", "wait"};
    const auto extra = annotationArguments(kAnnotations);
    argv.insert(argv.end(), extra.begin(), extra.end());
    testsupport::Subprocess client(argv);

    const pid_t handler = findHandler(database());
    ASSERT_NE(handler, 0);
    const auto arguments = commandLineOf(handler);
    for (const auto& argument : arguments) {
        EXPECT_EQ(argument.find("S3cr3tT0k3n"), std::string::npos) << argument;
    }
    const std::vector<std::string> expectedArguments{"--client-pid=" + std::to_string(client.pid()),
                                                     "--annotation=format=minidump",
                                                     "--metrics-dir=" + database()};
    for (const auto& expected : expectedArguments) {
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), expected), arguments.end()) << expected;
    }
    EXPECT_NE(::getsid(handler), ::getsid(client.pid()));
    // Once it waits for the client, it holds its standard descriptors and
    // what it opened itself to watch the client, nothing else.
    const std::string fdFolder = "/proc/" + std::to_string(handler) + "/fd/";
    std::map<std::string, std::string> descriptors;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Repeats until the descriptor that watches the client appears. An earlier look could still
    // catch descriptors used during startup, such as the pipe that carries the address.
    do {
        std::this_thread::sleep_for(10ms);
        descriptors.clear();
        for (const auto& fd : filesIn(fdFolder)) {
            // A descriptor can close between listing and reading its link; the error code turns
            // that into an empty target instead of an exception.
            std::error_code gone;
            descriptors[fd] = fs::read_symlink(fdFolder + fd, gone).string();
        }
    } while (std::none_of(descriptors.begin(), descriptors.end(),
                          [](const auto& fd) { return fd.second == "anon_inode:[pidfd]"; }) &&
             std::chrono::steady_clock::now() < deadline);
    for (const auto& [fd, target] : descriptors) {
        EXPECT_TRUE(fd == "0" || fd == "1" || fd == "2" || target == "anon_inode:[pidfd]")
            << fd << " -> " << target;
    }
    // Descriptors 0, 1 and 2 plus one pidfd. The loop above would accept a second pidfd or a
    // missing standard descriptor; the count does not.
    EXPECT_EQ(descriptors.size(), 4u);

    // SIGKILL cannot be caught, so the client gets no chance to report or to say goodbye. The
    // handler must notice the end by itself and leave without a report.
    client.kill(SIGKILL);
    ASSERT_TRUE(client.wait(10s));
    EXPECT_TRUE(client.waitForOutputEnd(10s)) << "the handler did not end with its client";
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(server.uploads().empty());
}

TEST(CrashpadClient, MissingHandlerProgramStartsNothing) {
    testsupport::TempDir dir;
    // Kept for comparison: a failed start must leave the process's SIGSEGV handling as it was.
    struct sigaction before {};
    ::sigaction(SIGSEGV, nullptr, &before);
    crashpad::CrashpadClient client;
    const base::FilePath database(dir.file("db"));
    // The temporary folder is empty, so this path names no program and starting it has to fail.
    EXPECT_FALSE(client.StartHandler(base::FilePath(dir.file("crashpad_handler")), database, database,
                                     "http://127.0.0.1:1/api/dump?token=T", kAnnotations, {}, true, false));
    struct sigaction after {};
    ::sigaction(SIGSEGV, nullptr, &after);
    // On Linux sa_sigaction and sa_handler share storage, so this one comparison covers both kinds
    // of handler as well as the default action.
    EXPECT_EQ(reinterpret_cast<void*>(after.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
}

}  // namespace
