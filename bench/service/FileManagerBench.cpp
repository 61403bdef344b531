// The file manager and the system-information poll beside the system's own
// tools, in one run:
//
//   - listing a folder of many files: entries per second of the file
//     manager against `find DIR -mindepth 1 -maxdepth 1 -printf ...`, which
//     reads the same facts of each entry (kind, size, date);
//   - a file up and down through nginx over TLS on loopback: MB/s of the
//     file manager's upload and download against `curl -T` and `curl -o` on
//     the same server (in turns, the better of two rounds), and against a
//     bare QNetworkAccessManager (the better of two rounds), the ceiling of
//     Qt's own HTTP stack, its download read and saved as the query's;
//   - one poll of every process (about 500, children are started to get
//     there) with the JSON text the technician receives, against
//     `ps -eo pid,rss,vsz,time,args`.
//
//     filemanager_bench [files] [MiB]
#include "service/filemanager/FileManager.h"
#include "service/session/protocol/SystemInfoEnvelope.h"

#include "benchsupport/BareQt.h"

#include "common/credentialstorage/ICredentialStorage.h"
#include "common/logging/ILogger.h"
#include "common/logging/Logger.h"
#include "common/platform/ProcessMetrics.h"
#include "common/scheduler/TaskScheduler.h"
#include "macos/Keychain.h"
#include "macos/KeychainCertificates.h"
#include "macos/SystemProxies.h"
#include "qtplatform/HttpQuery.h"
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
using benchsupport::Stopwatch;
using benchsupport::Timing;
namespace fs = std::filesystem;

// Rounds of each transfer, ours by turns with curl; bare Qt, which needs
// the platform gone, as many afterwards: the best of each is compared.
constexpr int kTransferRounds = 2;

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

std::string writePayload(const testsupport::TempDir& folder, std::size_t mib) {
    const std::string source = folder.file("payload.bin");
    std::ofstream out(source, std::ios::binary);
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::size_t i = 0; i < mib; ++i) {
        for (auto& word : block) {
            word = random();
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    return source;
}

// The transfers' figures: ours, curl's and bare Qt's, up and down.
struct TransferFigures {
    Timing oursUp, oursDown, curlUp, curlDown, bareUp, bareDown;
};

// A curl command's time, and the processor time of curl alone.
Timing timeCurl(const std::vector<std::string>& arguments) {
    const double cpuBefore = benchsupport::cpuSecondsOf(RUSAGE_CHILDREN);
    const double seconds = timeProgram(arguments);
    Timing timing;
    timing.seconds = seconds;
    timing.cpuSeconds = benchsupport::cpuSecondsOf(RUSAGE_CHILDREN) - cpuBefore;
    return timing;
}

// Ours (the file manager over the platform's queries, the process's
// processor time) and curl in turns, the better of two rounds each.
void transfers(const testsupport::TempDir& folder, const std::string& source, std::size_t mib,
               quillon::service::FileManager& manager, common::TaskScheduler& scheduler,
               const testsupport::NginxServer& nginx, const std::string& caFile, TransferFigures& figures) {
    std::string guid;
    manager.prepareFileSending(source, common::TransferType::Chat,
                               [&guid](common::FileTransferInfo info) { guid = info.guid; });
    const std::int64_t total = static_cast<std::int64_t>(mib) * 1024 * 1024;
    const std::string target = folder.file("back.bin");
    for (int round = 0; round < kTransferRounds; ++round) {
        bool uploaded = false;
        bool failed = false;
        Stopwatch up;
        manager.sendFile(
            guid, [&uploaded](common::FileTransferInfo) { uploaded = true; },
            [&failed](common::FileTransferInfo) { failed = true; }, {});
        const bool upOk = runUntil(scheduler, [&] { return uploaded || failed; }) && uploaded;
        figures.oursUp = benchsupport::faster(figures.oursUp, up.stop(upOk));

        figures.curlUp = benchsupport::faster(
            figures.curlUp, timeCurl({"/usr/bin/curl", "-s", "-f", "--noproxy", "*", "--cacert", caFile, "-T", source,
                                      nginx.url("/ft/Transfer/Upload?guid=curl")}));

        std::atomic<std::int64_t> received{0};
        Stopwatch down;
        manager.downloadFile(guid, target, [&received](common::FileTransferProgressInfo progress) {
            received = progress.transferred;
        });
        const bool downOk = runUntil(scheduler, [&] {
            return received == total && fs::exists(target) &&
                   fs::file_size(target) == static_cast<std::uintmax_t>(total);
        });
        figures.oursDown = benchsupport::faster(figures.oursDown, down.stop(downOk));
        fs::remove(target);

        figures.curlDown = benchsupport::faster(
            figures.curlDown, timeCurl({"/usr/bin/curl", "-s", "-f", "--noproxy", "*", "--cacert", caFile, "-o",
                                        folder.file("curl.bin"), nginx.url("/ft/Transfer/Download?guid=curl")}));
        fs::remove(folder.file("curl.bin"));
    }
}

// Bare Qt on the same server, once the platform is gone: the better of as
// many rounds as ours had.
void bareTransfers(const testsupport::TempDir& folder, const std::string& source, std::size_t mib,
                   const testsupport::NginxServer& nginx, const std::string& caFile, TransferFigures& figures) {
    const std::string target = folder.file("bare.bin");
    for (int round = 0; round < kTransferRounds; ++round) {
        figures.bareUp = benchsupport::faster(
            figures.bareUp,
            benchsupport::bareQtUpload(nginx.url("/ft/Transfer/Upload?guid=bare"), caFile, source).timing);
        // Read and saved as the query saves a download: 1 MiB ahead at most,
        // synced before it is renamed into place.
        Timing down = benchsupport::bareQtDownload(nginx.url("/ft/Transfer/Download?guid=bare"), caFile, target,
                                                   {HttpQuery::kDownloadBufferBytes, true})
                          .timing;
        if (!fs::exists(target) || fs::file_size(target) != mib * 1024 * 1024) {
            down.seconds = -1;
        }
        figures.bareDown = benchsupport::faster(figures.bareDown, down);
        fs::remove(target);
    }
}

void printTransfers(std::size_t mib, const TransferFigures& figures) {
    std::printf("a file of %zu MiB through nginx over TLS on loopback\n", mib);
    const auto line = [mib](const char* name, const Timing& timing) {
        if (timing.seconds < 0) {
            std::printf("  %-44s FAILED\n", name);
        } else {
            std::printf("  %-44s %10.0f MB/s  (%.2f s, CPU %.2f s)\n", name, mib * 1.048576 / timing.seconds,
                        timing.seconds, timing.cpuSeconds);
        }
    };
    const auto ratio = [](const char* name, const Timing& ours, const Timing& reference) {
        if (ours.seconds > 0 && reference.seconds > 0) {
            std::printf("  %-44s %10.2f        (CPU %.2f)\n", name, reference.seconds / ours.seconds,
                        ours.cpuSeconds > 0 ? reference.cpuSeconds / ours.cpuSeconds : 0.0);
        }
    };
    // Below the goal against curl while level with bare Qt, Qt's own stack
    // is what bounds the transfer.
    const auto bound = [](const Timing& ours, const Timing& curl, const Timing& bare, const char* why) {
        if (ours.seconds > 0 && curl.seconds > 0 && bare.seconds > 0 && curl.seconds / ours.seconds < 0.9 &&
            bare.seconds / ours.seconds >= 0.9) {
            std::printf("    bound: %s\n", why);
        }
    };
    line("file manager, upload (PUT)", figures.oursUp);
    line("curl -T", figures.curlUp);
    line("bare QNetworkAccessManager PUT", figures.bareUp);
    ratio("  upload: ours / curl -T", figures.oursUp, figures.curlUp);
    ratio("  upload: ours / bare Qt", figures.oursUp, figures.bareUp);
    bound(figures.oursUp, figures.curlUp, figures.bareUp,
          "Qt's HTTP stack, whose network thread asks the reply's thread for each 16 KiB of an upload and "
          "waits for its copy (a bare QNetworkAccessManager is no faster)");
    line("file manager, download (GET)", figures.oursDown);
    line("curl -o", figures.curlDown);
    line("bare QNetworkAccessManager GET, saved so", figures.bareDown);
    ratio("  download: ours / curl -o", figures.oursDown, figures.curlDown);
    ratio("  download: ours / bare Qt", figures.oursDown, figures.bareDown);
    bound(figures.oursDown, figures.curlDown, figures.bareDown,
          "Qt's HTTP stack, which decrypts on its network thread, and the save, synced before it is renamed "
          "into place (a bare QNetworkAccessManager saving so is no faster)");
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
    const std::string source = writePayload(folder, mib);
    TransferFigures figures;
    {
        auto scheduler = common::TaskScheduler::create(1, common::ILogger::create("TaskScheduler"));
        auto credentials = common::credentialstorage::ICredentialStorage::create();
        auto platform = createQtCorePlatform(scheduler, *credentials, "filemanager_bench", "");
        quillon::service::FileManager manager(*platform, nginx.url("/ft"), common::ILogger::create("FileManager"));
        listings(folder, files, manager);
        transfers(folder, source, mib, manager, *scheduler, nginx, ca.certificate, figures);
    }
    bareTransfers(folder, source, mib, nginx, ca.certificate, figures);
    printTransfers(mib, figures);
    processPoll();
    common::Logger::stop();
    return 0;
}
