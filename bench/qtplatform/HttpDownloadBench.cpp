// A 1 GiB download over TLS from nginx on loopback, in the same run and from
// the same server: with the platform's HTTP query (streamed into a file);
// with a bare QNetworkAccessManager, readyRead written straight to a QFile
// (the ceiling of Qt's own HTTP stack), then with the query's read bound,
// then also saved and synced as the query saves; and with libcurl (into
// nothing, as `curl -o /dev/null` does, and into a file). It prints the TLS
// cipher Qt and libcurl agreed with nginx, and the peak resident size the
// query's download added to the process; then the peak that the query's
// execute adds for a body held in memory: 300 MiB (past the in-memory limit
// of 256 MiB, refused) and 250 MiB.
//
//     http_download_bench [GiB]
#include "qtplatform/HttpQuery.h"
#include "qtplatform/QtCorePlatform.h"

#include "benchsupport/BareQt.h"

#include "common/credentialstorage/ICredentialStorage.h"
#include "common/logging/ILogger.h"
#include "common/logging/Logger.h"
#include "common/scheduler/TaskScheduler.h"
#include "macos/Keychain.h"
#include "macos/KeychainCertificates.h"
#include "macos/SystemProxies.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"


#include <curl/curl.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBlock = 1 << 20;

using benchsupport::Stopwatch;
using benchsupport::Timing;

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void writeContent(const std::string& path, std::size_t blocks) {
    std::ofstream out(path, std::ios::binary);
    std::string block(kBlock, '\0');
    std::mt19937_64 random(1);
    for (std::size_t at = 0; at < kBlock; at += 8) {
        const std::uint64_t value = random();
        std::memcpy(&block[at], &value, 8);
    }
    for (std::size_t i = 0; i < blocks; ++i) {
        std::memcpy(&block[0], &i, sizeof(i));
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// Our query's download of the URL into the file.
Timing downloadWithQuery(const std::string& url, const std::string& target) {
    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    auto credentials = common::credentialstorage::ICredentialStorage::create();
    auto platform = createQtCorePlatform(scheduler, *credentials, "http_download_bench", "");
    auto query = platform->createQuery();
    bool done = false;
    bool succeeded = false;
    query->setFinishedHandler([&](bool ok) {
        succeeded = ok;
        done = true;
    });
    query->setUrl(url);
    const Stopwatch stopwatch;
    query->downloadFile(target);
    scheduler->runTasksUntil([&] { return !done; });
    const Timing timing = stopwatch.stop(succeeded);
    query.reset();
    return timing;
}

struct Executed {
    bool succeeded = false;
    std::size_t bytes = 0;
};

// The body of the URL fetched into memory by the query's execute.
Executed executeWithQuery(const std::string& url) {
    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    auto credentials = common::credentialstorage::ICredentialStorage::create();
    auto platform = createQtCorePlatform(scheduler, *credentials, "http_download_bench", "");
    auto query = platform->createQuery();
    bool done = false;
    Executed executed;
    query->setFinishedHandler([&](bool ok) {
        executed.succeeded = ok;
        executed.bytes = query->getStringResponse().size();
        done = true;
    });
    query->setUrl(url);
    query->execute();
    scheduler->runTasksUntil([&] { return !done; });
    query.reset();
    return executed;
}

// libcurl names the cipher in its verbose text: "SSL connection using
// TLSv1.3 / TLS_AES_256_GCM_SHA384".
int noteCipher(CURL*, curl_infotype type, char* data, std::size_t size, void* cipher) {
    static const std::string kMark = "SSL connection using ";
    const std::string text(data, size);
    if (type == CURLINFO_TEXT && text.compare(0, kMark.size(), kMark) == 0) {
        *static_cast<std::string*>(cipher) = text.substr(kMark.size(), text.find_last_not_of("\r\n") + 1 - kMark.size());
    }
    return 0;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// Into nothing without a file, as `curl -o /dev/null`; into the file with one.
Timing downloadWithCurl(const std::string& url, const std::string& caFile, std::FILE* file = nullptr,
                        std::string* cipher = nullptr) {
    CURL* curl = curl_easy_init();
    if (cipher != nullptr) {
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, noteCipher);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, cipher);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    if (file != nullptr) {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    } else {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    }
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    const Stopwatch stopwatch;
    const CURLcode result = curl_easy_perform(curl);
    const Timing timing = stopwatch.stop(result == CURLE_OK);
    curl_easy_cleanup(curl);
    return timing;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t gib = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 1;
    const std::size_t blocks = 1024 * (gib > 0 ? gib : 1);
    const double mib = static_cast<double>(blocks);

    testsupport::TempDir folder;
    testsupport::TestCertificateMaker maker(folder.file("pki"));
    const auto ca = maker.selfSigned("ca", testsupport::CertificateSpec::authority("Bench CA"));
    const auto server =
        maker.issue("server", testsupport::CertificateSpec::server("localhost", {"localhost"}, {"127.0.0.1"}), ca);
    std::filesystem::create_directories(folder.file("trusted"));
    std::filesystem::copy_file(ca.certificate, folder.file("trusted/ca.pem"));
    // The machine the platform sees: the test CA as its only trust, no
    // proxy, a keychain of its own.
    macos::setSystemCertificateBundle("");
    macos::setCertificateFolder(folder.file("trusted"));
    macos::setSystemProxiesFile(folder.file("no-proxies.json"));
    macos::setKeychainFolder(folder.file("keychain"));
    common::Logger::init("HttpDownloadBench", common::ILogger::Level::Warning);

    testsupport::NginxServer nginx(server);
    writeContent(nginx.root() + "/big.bin", blocks);
    const std::string url = nginx.url("/big.bin");
    const std::string target = folder.file("big.bin");

    // Ours and libcurl into a file in turns, the better of two rounds each;
    // the peak memory is that of our first round.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const long residentBefore = peakResidentKiB();
    long residentAfter = 0;
    bool whole = true;
    Timing ours;
    Timing curlToFile;
    std::string curlCipher;
    for (int round = 0; round < 2; ++round) {
        ours = benchsupport::faster(ours, downloadWithQuery(url, target));
        if (round == 0) {
            residentAfter = peakResidentKiB();
        }
        whole = whole && std::filesystem::exists(target) && std::filesystem::file_size(target) == blocks * kBlock;
        std::filesystem::remove(target);
        std::FILE* file = std::fopen(target.c_str(), "wb");
        curlToFile = benchsupport::faster(curlToFile, downloadWithCurl(url, ca.certificate, file, &curlCipher));
        std::fclose(file);
        std::filesystem::remove(target);
    }

    // After the download, whose peak is flat: what the peak grows by now is
    // the body execute holds. 300 MiB is past the in-memory limit and is
    // refused on its Content-Length; 250 MiB is held, once.
    struct ExecuteRun {
        std::size_t blocks;
        Executed executed;
        long peakKiB;
    };
    std::vector<ExecuteRun> executeRuns{{300, {}, 0}, {250, {}, 0}};
    for (ExecuteRun& run : executeRuns) {
        writeContent(nginx.root() + "/held.bin", run.blocks);
        run.executed = executeWithQuery(nginx.url("/held.bin"));
        run.peakKiB = peakResidentKiB();
        std::filesystem::remove(nginx.root() + "/held.bin");
    }

    // The plainest Qt download, then with the query's bound on what the reply
    // holds, then also saved as the query saves (synced before it is renamed
    // into place).
    const auto bareRun = [&](benchsupport::BareQtDownload settings) {
        benchsupport::BareQtOutcome bare = benchsupport::bareQtDownload(url, ca.certificate, target, settings);
        if (!std::filesystem::exists(target) || std::filesystem::file_size(target) != blocks * kBlock) {
            bare.timing.seconds = -1;
        }
        std::filesystem::remove(target);
        return bare;
    };
    const benchsupport::BareQtOutcome bare = bareRun({});
    const benchsupport::BareQtOutcome bareBounded = bareRun({HttpQuery::kDownloadBufferBytes, false});
    const benchsupport::BareQtOutcome bareSaved = bareRun({HttpQuery::kDownloadBufferBytes, true});

    const Timing curl = downloadWithCurl(url, ca.certificate);
    curl_global_cleanup();
    common::Logger::stop();

    std::printf("download of %.0f MiB over TLS from nginx on loopback\n", mib);
    if (ours.seconds < 0 || !whole) {
        std::printf("HTTP query: FAILED\n");
        return 1;
    }
    const auto line = [mib](const char* name, const Timing& timing) {
        if (timing.seconds < 0) {
            std::printf("%-40s FAILED\n", name);
        } else {
            std::printf("%-40s %6.0f MiB/s  (%.2f s, CPU %.2f s)\n", name, mib / timing.seconds, timing.seconds,
                        timing.cpuSeconds);
        }
    };
    line("HTTP query, into a file", ours);
    line("bare QNetworkAccessManager, into a file", bare.timing);
    line("  the same, reading 1 MiB ahead", bareBounded.timing);
    line("  the same, saved and synced", bareSaved.timing);
    line("libcurl, into nothing (-o /dev/null)", curl);
    line("libcurl, into a file", curlToFile);
    if (curlToFile.seconds > 0 && bare.timing.seconds > 0) {
        std::printf("HTTP query / libcurl into a file: %.2fx (CPU %.2fx); HTTP query / bare Qt: %.2fx; "
                    "bare Qt / libcurl: %.2fx\n",
                    curlToFile.seconds / ours.seconds, curlToFile.cpuSeconds / ours.cpuSeconds,
                    bare.timing.seconds / ours.seconds, curlToFile.seconds / bare.timing.seconds);
    }
    if (bareSaved.timing.seconds > 0) {
        std::printf("HTTP query / bare Qt reading 1 MiB ahead, saved and synced: %.2fx\n",
                    bareSaved.timing.seconds / ours.seconds);
    }
    // Below the goal while bare Qt saving as the query saves is no faster,
    // the save and Qt's own stack are what bound the download.
    if (curlToFile.seconds > 0 && bareSaved.timing.seconds > 0 && curlToFile.seconds / ours.seconds < 0.9 &&
        bareSaved.timing.seconds / ours.seconds >= 0.9) {
        std::printf("bound: the save, which syncs the file to the disk before it is renamed into place (libcurl "
                    "leaves its file in the page cache), over Qt's HTTP stack, which decrypts on its network "
                    "thread (bare Qt saving so is no faster)\n");
    }
    std::printf("readyRead signals of the bare download: %ld without a bound, %ld reading 1 MiB ahead\n",
                bare.readyReads, bareBounded.readyReads);
    std::printf("cipher agreed with nginx: Qt %s; libcurl %s\n", bare.cipher.c_str(), curlCipher.c_str());
    std::printf("peak resident size: %.1f MiB before the query's download, %.1f MiB after (+%.1f MiB)\n",
                residentBefore / 1024.0, residentAfter / 1024.0, (residentAfter - residentBefore) / 1024.0);
    long before = residentAfter;
    for (const ExecuteRun& run : executeRuns) {
        std::printf("HTTP query, execute of a %zu MiB body: %s, %.1f MiB held; peak resident size %.1f MiB "
                    "(+%.1f MiB)\n",
                    run.blocks, run.executed.succeeded ? "succeeded" : "failed (past the in-memory limit)",
                    static_cast<double>(run.executed.bytes) / kBlock, run.peakKiB / 1024.0,
                    (run.peakKiB - before) / 1024.0);
        before = run.peakKiB;
    }
    return 0;
}
