// The file manager and the system-information poll beside the system's own
// tools, in one run:
//
//   - listing a folder of many files: entries per second of the file
//     manager against `find DIR -mindepth 1 -maxdepth 1 -printf ...`, which
//     reads the same facts of each entry (kind, size, date);
//   - a file up and down through nginx over TLS on loopback: MB/s of the
//     file manager's upload and download against `curl -T` and `curl -o` on
//     the same server;
//   - one poll of every process (about 500, children are started to get
//     there) with the JSON text the technician receives, against
//     `ps -eo pid,rss,vsz,time,args`.
//
//     filemanager_bench [files] [MiB]
#include "service/filemanager/FileManager.h"
#include "service/session/protocol/SystemInfoEnvelope.h"

#include "common/credentialstorage/ICredentialStorage.h"
#include "common/logging/ILogger.h"
#include "common/logging/Logger.h"
#include "common/platform/ProcessMetrics.h"
#include "common/scheduler/TaskScheduler.h"
#include "macos/Keychain.h"
#include "macos/KeychainCertificates.h"
#include "macos/SystemProxies.h"
#include "qtplatform/QtCorePlatform.h"
#include "support/NginxServer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest of a few runs.
template <typename Run>
double best(int runs, Run run) {
    double fastest = -1;
    for (int i = 0; i < runs; ++i) {
        const double seconds = run();
        if (seconds >= 0 && (fastest < 0 || seconds < fastest)) {
            fastest = seconds;
        }
    }
    return fastest;
}

double timeProgram(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    const auto start = Clock::now();
    const int status = testsupport::runProgram(arguments, output);
    return status == 0 ? secondsSince(start) : -1;
}

void listings(const testsupport::TempDir& folder, std::size_t files, quillon::service::FileManager& manager) {
    const std::string listed = folder.file("many");
    fs::create_directories(listed);
    for (std::size_t i = 0; i < files; ++i) {
        std::ofstream(listed + "/file-" + std::to_string(i) + ".txt") << i;
    }
    std::size_t listedEntries = 0;
    const double ours = best(5, [&] {
        std::promise<std::size_t> count;
        const auto start = Clock::now();
        manager.getFolderContentAsync(listed, [&count](common::FMFolderContent& content) {
            count.set_value(content.entries.size());
        });
        listedEntries = count.get_future().get();
        return secondsSince(start);
    });
    std::string output;
    const double find = best(5, [&] {
        output.clear();
        return timeProgram({"/usr/bin/find", listed, "-mindepth", "1", "-maxdepth", "1", "-printf", "%y %s %T@ %f\n"},
                           &output);
    });
    std::printf("listing a folder of %zu files\n", files);
    std::printf("  %-44s %10.0f entries/s (%zu listed)\n", "file manager", listedEntries / ours, listedEntries);
    std::printf("  %-44s %10.0f entries/s\n", "find -maxdepth 1 -printf (kind, size, date)", files / find);
}

// Runs the scheduler's tasks (the queries' results) until done.
bool runUntil(common::TaskScheduler& scheduler, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    scheduler.runTasksUntil([&] { return !done() && Clock::now() < deadline; });
    return done();
}

void transfers(const testsupport::TempDir& folder, std::size_t mib, quillon::service::FileManager& manager,
               common::TaskScheduler& scheduler, const testsupport::NginxServer& nginx, const std::string& caFile) {
    const std::string source = folder.file("payload.bin");
    {
        std::ofstream out(source, std::ios::binary);
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(1 << 17);
        for (std::size_t i = 0; i < mib; ++i) {
            for (auto& word : block) {
                word = random();
            }
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    std::string guid;
    manager.prepareFileSending(source, common::TransferType::Chat,
                               [&guid](common::FileTransferInfo info) { guid = info.guid; });
    const std::int64_t total = static_cast<std::int64_t>(mib) * 1024 * 1024;

    bool uploaded = false;
    auto start = Clock::now();
    manager.sendFile(guid, [&uploaded](common::FileTransferInfo) { uploaded = true; }, {});
    const bool upOk = runUntil(scheduler, [&] { return uploaded; });
    const double up = secondsSince(start);

    const std::string target = folder.file("back.bin");
    std::atomic<std::int64_t> received{0};
    start = Clock::now();
    manager.downloadFile(guid, target, [&received](common::FileTransferProgressInfo progress) {
        received = progress.transferred;
    });
    const bool downOk = runUntil(scheduler, [&] {
        return received == total && fs::exists(target) && fs::file_size(target) == static_cast<std::uintmax_t>(total);
    });
    const double down = secondsSince(start);

    const std::string curlUrl = nginx.url("/ft/Transfer/Upload?guid=curl");
    const double curlUp =
        timeProgram({"/usr/bin/curl", "-s", "-f", "--noproxy", "*", "--cacert", caFile, "-T", source, curlUrl});
    const double curlDown = timeProgram({"/usr/bin/curl", "-s", "-f", "--noproxy", "*", "--cacert", caFile, "-o",
                                         folder.file("curl.bin"), nginx.url("/ft/Transfer/Download?guid=curl")});

    std::printf("a file of %zu MiB through nginx over TLS on loopback\n", mib);
    const auto line = [mib](const char* name, bool ok, double seconds) {
        if (!ok || seconds < 0) {
            std::printf("  %-44s FAILED\n", name);
        } else {
            std::printf("  %-44s %10.0f MB/s  (%.2f s)\n", name, mib * 1.048576 / seconds, seconds);
        }
    };
    line("file manager, upload (PUT)", upOk, up);
    line("curl -T", true, curlUp);
    line("file manager, download (GET)", downOk, down);
    line("curl -o", true, curlDown);
}

// Children that sleep, so that the poll meets about `wanted` processes.
std::vector<pid_t> fillProcessTable(std::size_t wanted) {
    std::size_t present = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        present += !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    }
    std::vector<pid_t> children;
    for (std::size_t i = present; i < wanted; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        if (child > 0) {
            children.push_back(child);
        }
    }
    return children;
}

void processPoll() {
    const std::vector<pid_t> children = fillProcessTable(500);
    auto metrics = platform::ProcessMetrics::Create();
    std::size_t processes = 0;
    std::size_t textSize = 0;
    const double ours = best(5, [&] {
        const auto start = Clock::now();
        auto infos = metrics->Poll();
        processes = infos.size();
        const std::string text = quillon::service::messagecomposer::systemInfoText(
            quillon::service::messagecomposer::PerformanceInfos{std::move(infos)});
        textSize = text.size();
        return text.empty() ? -1 : secondsSince(start);
    });
    std::string output;
    const double ps = best(5, [&] {
        output.clear();
        return timeProgram({"/usr/bin/ps", "-eo", "pid,rss,vsz,time,args"}, &output);
    });
    for (const pid_t child : children) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    std::printf("one poll of every process\n");
    std::printf("  %-44s %10.2f ms  (%zu processes, %zu bytes of JSON)\n", "process sample and its JSON", ours * 1000,
                processes, textSize);
    std::printf("  %-44s %10.2f ms\n", "ps -eo pid,rss,vsz,time,args", ps * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 20000;
    const std::size_t mib = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 256;

    testsupport::TempDir folder;
    testsupport::TestCertificateMaker maker(folder.file("pki"));
    const auto ca = maker.selfSigned("ca", testsupport::CertificateSpec::authority("Bench CA"));
    const auto server =
        maker.issue("server", testsupport::CertificateSpec::server("localhost", {"localhost"}, {"127.0.0.1"}), ca);
    fs::create_directories(folder.file("trusted"));
    fs::copy_file(ca.certificate, folder.file("trusted/ca.pem"));
    macos::setSystemCertificateBundle("");
    macos::setCertificateFolder(folder.file("trusted"));
    macos::setSystemProxiesFile(folder.file("no-proxies.json"));
    macos::setKeychainFolder(folder.file("keychain"));
    common::Logger::init("FileManagerBench", common::ILogger::Level::Warning);

    const testsupport::NginxServer nginx(
        server,
        "location = /ft/Transfer/Upload { client_max_body_size 0; dav_methods PUT; create_full_put_path on;\n"
        "  rewrite ^ /transfers/$arg_guid break; }\n"
        "location = /ft/Transfer/Download { rewrite ^ /transfers/$arg_guid break; }\n");
    {
        auto scheduler = common::TaskScheduler::create(1, common::ILogger::create("TaskScheduler"));
        auto credentials = common::credentialstorage::ICredentialStorage::create();
        auto platform = createQtCorePlatform(scheduler, *credentials, "filemanager_bench", "");
        quillon::service::FileManager manager(*platform, nginx.url("/ft"), common::ILogger::create("FileManager"));
        listings(folder, files, manager);
        transfers(folder, mib, manager, *scheduler, nginx, ca.certificate);
    }
    processPoll();
    common::Logger::stop();
    return 0;
}
