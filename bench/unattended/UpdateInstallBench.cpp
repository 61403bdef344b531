// The self-update's file work on a bundle of about 100 MB (a hundred files of
// 1 MiB and a thousand small ones): the code-signature check against
// sha256sum over the same files, and the update controller's install (test,
// unpack with its checks, signature check, swap) against a plain
// `unzip -q -o ARCHIVE -d FOLDER`, in the same run, the two alternating, best
// of five each.
//
//     update_install_bench
#include "unattended/update/UpdateController.h"

#include "backendconnection/IDownloader.h"
#include "common/logging/Logger.h"
#include "common/scheduler/TaskScheduler.h"
#include "macos/CodeSignature.h"
#include "macos/MainBundle.h"
#include "support/RunProgram.h"
#include "support/SignedBundles.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr const char* kBundle = "KelvoroRemoteSupportUnattended.app";
constexpr int kRuns = 5;

// "Downloads" by copying the archive, so that the install is measured alone.
class CopyingDownloader final : public common::IDownloader {
public:
    explicit CopyingDownloader(std::string archive) : _archive(std::move(archive)) {}
    // Calls back before it returns. copy_file throws if the target is already there or the copy
    // fails, so the callback hears of success only.
    void download(const std::string&, const boost::filesystem::path& folder, DownloadCallback callback,
                  unsigned int) override {
        const fs::path target = fs::path(folder.string()) / fs::path(_archive).filename();
        fs::copy_file(_archive, target);
        callback(true, boost::filesystem::path(target.string()));
    }
    void removeTempFolder() override {}
    void get(const std::string&, GetCallback callback) override { callback(200, ""); }

private:
    std::string _archive;
};

// Fills in whole 8-byte steps, so a size of 12 would get 8 random bytes and 4 zeros; both sizes
// used here are multiples of 8. Random bytes barely compress, which keeps the archive about as
// large as the tree.
void writeRandom(const std::string& path, std::size_t size, std::mt19937_64& random) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        const std::uint64_t value = random();
        // memcpy, because a char buffer may not be written through a 64-bit pointer.
        std::memcpy(&bytes[at], &value, 8);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// 100 files of 1 MiB and 1000 of 4096 bytes make about 103.9 MiB. The fixed seed gives the same
// bytes on every run of the bench.
void makeLargeBundle(const std::string& bundle) {
    testsupport::makeBundle(bundle, "KelvoroRemoteSupportUnattendedDaemon", "#!/bin/sh\n");
    std::mt19937_64 random(7);
    // Creates Resources as well; an ofstream makes no folders, so this has to come before the
    // files.
    fs::create_directories(bundle + "/Contents/Resources/small");
    for (int i = 0; i < 100; ++i) {
        writeRandom(bundle + "/Contents/Resources/part" + std::to_string(i) + ".bin", 1 << 20, random);
    }
    for (int i = 0; i < 1000; ++i) {
        writeRandom(bundle + "/Contents/Resources/small/item" + std::to_string(i) + ".txt", 4096, random);
    }
}

// The best time of each, run by turns so that both meet the same load.
std::vector<double> bestByTurns(const std::vector<std::function<bool()>>& runs) {
    // -1 stands for "no time yet" and -2 for "failed".
    std::vector<double> fastest(runs.size(), -1);
    for (int i = 0; i < kRuns; ++i) {
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (fastest[r] == -2) {
                continue;
            }
            const auto start = Clock::now();
            if (!runs[r]()) {
                // One failure discards the times already taken and drops this entry from the
                // remaining rounds: 0.8 s, 0.7 s, then false ends as -2.
                fastest[r] = -2;
                continue;
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            fastest[r] = fastest[r] < 0 ? seconds : std::min(fastest[r], seconds);
        }
    }
    for (double& time : fastest) {
        // Folds -2 into -1, so a caller has one test for failure: a negative time.
        time = std::max(time, -1.0);
    }
    return fastest;
}

void print(const char* name, double seconds, double mib) {
    // A negative time is the failure mark from bestByTurns; otherwise 103.9 MiB in 0.5 s prints as
    // 208 MiB/s.
    if (seconds < 0) {
        std::printf("%-44s FAILED\n", name);
    } else {
        std::printf("%-44s %6.0f MiB/s  (%.3f s)\n", name, mib / seconds, seconds);
    }
}

}  // namespace

int main() {
    testsupport::TempDir folder;
    common::Logger::init("UpdateInstallBench", common::ILogger::Level::Warning);
    const auto key = testsupport::makeSigningKey(folder.file("key"));
    makeLargeBundle(folder.file("tree/" + std::string(kBundle)));
    // Signed once its files are complete and before zipping and copying, so the archive and the
    // installed copy both carry the signature.
    testsupport::signBundle(folder.file("tree/" + std::string(kBundle)), key);
    const std::string archive = folder.file("update.zip");
    testsupport::zipTree(archive, folder.file("tree"));

    // The running daemon's bundle, signed by the same key.
    const std::string install = folder.file("install");
    fs::create_directories(install);
    fs::copy(folder.file("tree"), install, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    macos::setMainExecutablePath(install + "/" + kBundle + "/Contents/MacOS/KelvoroRemoteSupportUnattendedDaemon");

    // The program's name comes first, so the number of files is sums.size() - 1.
    std::vector<std::string> sums{"sha256sum"};
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.file("tree"))) {
        if (entry.is_regular_file()) {
            sums.push_back(entry.path().string());
            bytes += entry.file_size();
        }
    }
    const double mib = static_cast<double>(bytes) / (1 << 20);
    const auto signature = macos::ICodeSignature::create();
    const std::string bundle = folder.file("tree/" + std::string(kBundle));
    std::string ignored;
    // Results come back in the order of this list: ours at 0, the yardstick at 1.
    const auto checks = bestByTurns({[&] { return signature->checkBundle(bundle).valid(); },
                                     [&] { return testsupport::runProgram(sums, &ignored) == 0; }});
    const double verify = checks[0];
    const double sha256sum = checks[1];

    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    // Each run builds a new controller, and its construction and download step count in the time.
    const auto installs = bestByTurns({[&] {
        quillon::unattended::UpdateController controller(
            scheduler->getTaskQueue("UpdateController"), std::make_unique<CopyingDownloader>(archive), nullptr,
            common::ILogger::create("UpdateController"));
        bool ok = false;
        controller.downloadUpdate("file", "1.0.0.2", [&](bool downloaded) { ok = downloaded; });
        // Joined with the download's result, so a failed download cannot turn into a success here.
        controller.installUpdate(L"", [&](bool installed) { ok = ok && installed; });
        return ok;
    }, [&] {
        // Every run unpacks into an absent folder; removing the previous output counts in unzip's
        // time.
        fs::remove_all(folder.file("plain"));
        return testsupport::runProgram({"unzip", "-q", "-o", archive, "-d", folder.file("plain")}) == 0;
    }});
    const double ours = installs[0];
    const double unzip = installs[1];
    common::Logger::stop();

    std::printf("a bundle of %.1f MiB in %zu files, best of %d\n", mib, sums.size() - 1, kRuns);
    print("signature check (manifest, SHA-256 of files)", verify, mib);
    print("sha256sum over the same files", sha256sum, mib);
    print("update install (test, unzip, check, swap)", ours, mib);
    print("plain unzip -q -o", unzip, mib);
    // Keeps the -1 of a failed run out of the ratio. 0.9 s against 0.6 s prints 1.50x.
    if (ours > 0 && unzip > 0) {
        std::printf("update install / plain unzip: %.2fx (goal: at most 1.5x)\n", ours / unzip);
    }
    // Only our own two operations decide the exit code. A failed sha256sum or unzip, or a ratio
    // above the goal, still exits with 0.
    return verify < 0 || ours < 0 ? 1 : 0;
}
