// Log records through the logger process: 1 and 8 clients (roles) write
// records as fast as they can to a logger process in a temporary
// installation, which uploads them in batches to the log-collection stand-in
// on loopback. Prints the records per second until the stand-in has the last
// one, and the logger process's CPU time per 1000 records, next to a bare
// reader of the same frames in this process (frame decode and JSON parse
// only, no upload). Then says what bounds the rate: how busy the logger
// process (one thread does its work), the stand-in (Python, one thread) and
// this harness were while the records went through; one near 100% is the
// bound, and with none, the uploads' round trips are, six at a time (Qt's
// connections to a host), whose time each is shown.
//
//     loggerprocess_bench [records]
#include "common/localsocket/LoggerSocketPlace.h"
#include "macos/SystemFolders.h"
#include "qtplatform/LocalSocketFrame.h"

#include "support/LogCollectionBackend.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QStringList>

#include <rapidjson/document.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::LogCollectionBackend;

struct Figures {
    double recordsPerSecond = 0;
    double cpuMsPer1000 = 0;
    // The share of the run's wall time that each process was on a processor.
    double loggerBusy = 0;
    double standInBusy = 0;
    // This process: the writing clients and the reader of the stand-in's
    // reports.
    double harnessBusy = 0;
    double uploadsPerSecond = 0;
};

// Qt's HTTP client keeps up to six connections to a host.
constexpr double kConnectionsPerHost = 6;

double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A process's CPU time so far, in seconds (utime and stime of /proc/PID/stat).
double processCpuSecondsOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // State is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            user = std::stoull(field);
        } else if (index == 15) {
            system = std::stoull(field);
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string boundOf(const Figures& figures) {
    const double most = std::max({figures.loggerBusy, figures.standInBusy, figures.harnessBusy});
    if (most < 0.8) {
        // No process is busy: the uploads' round trips, six at a time, set
        // the pace.
        char text[96];
        std::snprintf(text, sizeof(text), "the uploads' round trips (%.0f ms each, six at a time)",
                      kConnectionsPerHost * 1000.0 / figures.uploadsPerSecond);
        return text;
    }
    if (most == figures.loggerBusy) {
        return "the logger process's CPU";
    }
    return most == figures.standInBusy ? "the log-collection stand-in's CPU" : "this harness's CPU";
}

// A record as a service role writes it, about 250 bytes.
std::string record(int client, int n) {
    return R"({"time":"2024-05-01 10:00:00.000","processId":"4711","threadId":"0x7f1a2b3c","level":"Info",)"
           R"("app":"Metrics","facility":"ConnectionController","message":"bench )" +
           std::to_string(client) + "-" + std::to_string(n) +
           R"( session state changed to connected","sessionId":"S-123456789"})";
}

QByteArray framesOf(int client, int count) {
    QByteArray frames;
    for (int n = 0; n < count; ++n) {
        frames += localsocketframe::encode(QString::fromStdString(record(client, n)));
    }
    return frames;
}

double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t written = ::send(fd, at, left, MSG_NOSIGNAL);
        if (written <= 0) {
            return false;
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// Counts the bench's records in the uploads that reached the stand-in.
class UploadCount {
public:
    explicit UploadCount(LogCollectionBackend& backend) : _backend(backend) {}

    std::size_t now() {
        _backend.poll();
        const std::vector<LogCollectionBackend::Request>& requests = _backend.allRequests();
        for (; _seen < requests.size(); ++_seen) {
            _count += recordsIn(requests[_seen].body);
        }
        return _count;
    }
    std::size_t uploads() const { return _seen; }

private:
    static std::size_t recordsIn(const std::string& text) {
        rapidjson::Document body;
        body.Parse(text.c_str());
        if (!body.IsObject() || !body.HasMember("Records")) {
            return 0;
        }
        std::size_t count = 0;
        for (const auto& event : body["Records"]["events"].GetArray()) {
            const std::string message = event["message"].GetString();
            count += message.rfind("bench ", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    LogCollectionBackend& _backend;
    std::size_t _seen = 0;
    std::size_t _count = 0;
};

// The logger process in an installation of its own, the clients' records
// written to it and SIGTERM after them, timed until the stand-in has them
// all; its CPU time once it has ended (start-up included).
Figures throughLogger(int clients, int records) {
    LogCollectionBackend backend({LogCollectionBackend::Listener::Plain});
    testsupport::TempDir root;
    const std::string install = root.file("BenchInstall");
    fs::create_directories(install);
    fs::create_directories(root.file("run"));
    fs::create_directories(root.file("tmp"));
    fs::copy_file(std::string(QUILLON_BIN_DIR) + "/SolvaneRemoteSupportLoggerProcess",
                  install + "/SolvaneRemoteSupportLoggerProcess");
    std::ofstream(install + "/standins.json") << R"({"runtimeFilesPrefix": ")" << root.file("run/")
                                              << R"(", "temporaryFilesPrefix": ")" << root.file("tmp/")
                                              << R"(", "keychainFolder": ")" << root.file("keychain")
                                              << R"(", "proxiesFile": ")" << root.file("proxies.json") << R"("})";
    std::ofstream(install + "/unattended.json")
        << R"({"MonitoringUrl": ")" << backend.url(0) << R"(", "MonitoringToken": "mt-1", "LogLevel": "3"})";
    macos::setRuntimeFilesPrefix(root.file("run/"));
    macos::setTemporaryFilesPrefix(root.file("tmp/"));
    const std::string socket = common::LoggerSocketPlace::of(install)->socket;

    testsupport::Subprocess logger({install + "/SolvaneRemoteSupportLoggerProcess"});
    while (!fs::exists(socket)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int perClient = records / clients;
    std::vector<QByteArray> frames;
    for (int client = 0; client < clients; ++client) {
        frames.push_back(framesOf(client, perClient));
    }
    const std::size_t total = static_cast<std::size_t>(perClient) * static_cast<std::size_t>(clients);

    const auto start = Clock::now();
    const double loggerCpuStart = processCpuSecondsOf(logger.pid());
    const double standInCpuStart = processCpuSecondsOf(backend.pid());
    const double harnessCpuStart = processCpuSeconds();
    std::vector<std::thread> writers;
    std::vector<int> descriptors(static_cast<std::size_t>(clients), -1);
    std::atomic<int> written{0};
    for (int client = 0; client < clients; ++client) {
        writers.emplace_back([&, client] {
            const int fd = connectTo(socket);
            descriptors[static_cast<std::size_t>(client)] = fd;
            if (fd < 0 || !writeAll(fd, frames[static_cast<std::size_t>(client)])) {
                std::fprintf(stderr, "client %d could not write\n", client);
            }
            ++written;
        });
    }
    // The stand-in answers only as fast as its reports are read: they are
    // read all the while, the writing included.
    UploadCount uploaded(backend);
    bool terminated = false;
    std::size_t arrived = 0;
    while ((arrived = uploaded.now()) < total) {
        if (!terminated && written == clients) {
            // The last batch is not full: SIGTERM makes the logger read what
            // is left on the connections and send it.
            logger.kill(SIGTERM);
            terminated = true;
        }
        if (Clock::now() - start > std::chrono::minutes(5)) {
            std::fprintf(stderr, "the stand-in has %zu of %zu records after 5 minutes\n", arrived, total);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double loggerCpu = processCpuSecondsOf(logger.pid()) - loggerCpuStart;
    const double standInCpu = processCpuSecondsOf(backend.pid()) - standInCpuStart;
    const double harnessCpu = processCpuSeconds() - harnessCpuStart;
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (const int fd : descriptors) {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    logger.wait(std::chrono::seconds(30));
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    Figures figures;
    figures.recordsPerSecond = static_cast<double>(total) / seconds;
    figures.cpuMsPer1000 = (cpuSeconds(after) - cpuSeconds(before)) * 1000.0 / (static_cast<double>(total) / 1000.0);
    figures.loggerBusy = loggerCpu / seconds;
    figures.standInBusy = standInCpu / seconds;
    figures.harnessBusy = harnessCpu / seconds;
    figures.uploadsPerSecond = static_cast<double>(uploaded.uploads()) / seconds;
    return figures;
}

// The same frames decoded and parsed here, in reads of 64 KiB as a socket
// would give them.
Figures bareReader(int clients, int records) {
    const int perClient = records / clients;
    std::vector<QByteArray> frames;
    for (int client = 0; client < clients; ++client) {
        frames.push_back(framesOf(client, perClient));
    }
    std::size_t parsed = 0;
    const auto start = Clock::now();
    const double cpuStart = processCpuSeconds();
    for (const QByteArray& stream : frames) {
        localsocketframe::FrameReader reader;
        for (int at = 0; at < stream.size(); at += 65536) {
            QStringList texts;
            reader.append(stream.mid(at, 65536), texts);
            for (const QString& text : texts) {
                parsed += QJsonDocument::fromJson(text.toUtf8()).isObject() ? 1 : 0;
            }
        }
    }
    Figures figures;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.recordsPerSecond = static_cast<double>(parsed) / seconds;
    figures.cpuMsPer1000 = (processCpuSeconds() - cpuStart) * 1000.0 / (static_cast<double>(parsed) / 1000.0);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 50000;
    std::printf("%d records of about 250 bytes; records/s until the stand-in has the last one, CPU ms per 1000\n",
                records);
    std::printf("%-8s %16s %14s %16s %14s   %s\n", "clients", "logger rec/s", "logger CPU", "bare rec/s", "bare CPU",
                "bound by (busy: logger, stand-in, harness)");
    for (const int clients : {1, 8}) {
        const Figures logger = throughLogger(clients, records);
        const Figures bare = bareReader(clients, records);
        std::printf("%-8d %16.0f %11.2f ms %16.0f %11.2f ms   %s (%.0f%%, %.0f%%, %.0f%%)\n", clients,
                    logger.recordsPerSecond, logger.cpuMsPer1000, bare.recordsPerSecond, bare.cpuMsPer1000,
                    boundOf(logger).c_str(), logger.loggerBusy * 100, logger.standInBusy * 100, logger.harnessBusy * 100);
    }
    return 0;
}
