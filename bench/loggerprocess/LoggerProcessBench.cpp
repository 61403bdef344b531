// Log records through the logger process: 1 and 8 clients write records as
// fast as they can to a logger process in a temporary installation, which
// uploads them in batches to the log-collection stand-in on loopback. Prints
// the records per second until the stand-in has the last one, and the logger
// process's CPU time per 1000 records, next to a bare reader of the same
// frames in this process (frame decode and JSON parse only, no upload).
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

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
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
};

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
    std::vector<std::thread> writers;
    std::vector<int> descriptors(static_cast<std::size_t>(clients), -1);
    for (int client = 0; client < clients; ++client) {
        writers.emplace_back([&, client] {
            const int fd = connectTo(socket);
            descriptors[static_cast<std::size_t>(client)] = fd;
            if (fd < 0 || !writeAll(fd, frames[static_cast<std::size_t>(client)])) {
                std::fprintf(stderr, "client %d could not write\n", client);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // The last batch is not full: SIGTERM makes the logger read what is left
    // on the connections and send it.
    logger.kill(SIGTERM);
    UploadCount uploaded(backend);
    while (uploaded.now() < total) {
        if (Clock::now() - start > std::chrono::minutes(5)) {
            std::fprintf(stderr, "the stand-in has %zu of %zu records after 5 minutes\n", uploaded.now(), total);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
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
    return figures;
}

double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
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
    std::printf("%-8s %16s %14s %16s %14s\n", "clients", "logger rec/s", "logger CPU", "bare rec/s", "bare CPU");
    for (const int clients : {1, 8}) {
        const Figures logger = throughLogger(clients, records);
        const Figures bare = bareReader(clients, records);
        std::printf("%-8d %16.0f %11.2f ms %16.0f %11.2f ms\n", clients, logger.recordsPerSecond,
                    logger.cpuMsPer1000, bare.recordsPerSecond, bare.cpuMsPer1000);
    }
    return 0;
}
