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

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDevice>
#include <QSaveFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QUrl>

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

// Seconds our query takes to download the URL into the file; negative when
// it fails.
double downloadWithQuery(const std::string& url, const std::string& target) {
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
    const auto start = Clock::now();
    query->downloadFile(target);
    scheduler->runTasksUntil([&] { return !done; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    query.reset();
    return succeeded ? seconds : -1;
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

struct Bare {
    double seconds = -1;
    std::string cipher;
    long readyReads = 0;
};

// How the bare download differs from the plainest one: the reply may hold at
// most this much ahead of the reader (0: no bound), and the file is a
// QSaveFile, synced to the disk and renamed into place at the end.
struct BareSettings {
    qint64 readBufferBytes = 0;
    bool savedAndSynced = false;
};

// The same download with nothing but Qt: one QNetworkAccessManager, the test
// CA as its only trust, no proxy, every readyRead written to the file as it
// comes. Qt's application object is made here, after the platform's own is
// gone.
Bare downloadWithBareQt(const std::string& url, const std::string& caFile, const std::string& target,
                        BareSettings settings = {}) {
    int argc = 1;
    char name[] = "http_download_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(caFile)));
    request.setSslConfiguration(tls);
    std::unique_ptr<QFileDevice> file;
    if (settings.savedAndSynced) {
        file = std::make_unique<QSaveFile>(QString::fromStdString(target));
    } else {
        file = std::make_unique<QFile>(QString::fromStdString(target));
    }
    if (!file->open(QIODevice::WriteOnly)) {
        return {};
    }
    Bare bare;
    QEventLoop loop;
    const auto start = Clock::now();
    QNetworkReply* reply = manager.get(request);
    reply->setReadBufferSize(settings.readBufferBytes);
    QObject::connect(reply, &QNetworkReply::encrypted, [&] {
        const QSslConfiguration agreed = reply->sslConfiguration();
        bare.cipher = agreed.sessionCipher().protocolString().toStdString() + " / " +
                      agreed.sessionCipher().name().toStdString();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        ++bare.readyReads;
        file->write(reply->readAll());
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const bool saved = settings.savedAndSynced ? static_cast<QSaveFile&>(*file).commit() : (file->close(), true);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool ok = reply->error() == QNetworkReply::NoError && saved;
    delete reply;
    bare.seconds = ok ? seconds : -1;
    return bare;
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
double downloadWithCurl(const std::string& url, const std::string& caFile, std::FILE* file = nullptr,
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
    const auto start = Clock::now();
    const CURLcode result = curl_easy_perform(curl);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    curl_easy_cleanup(curl);
    return result == CURLE_OK ? seconds : -1;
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

    const long residentBefore = peakResidentKiB();
    const double ours = downloadWithQuery(url, target);
    const long residentAfter = peakResidentKiB();
    const bool whole = std::filesystem::exists(target) && std::filesystem::file_size(target) == blocks * kBlock;
    std::filesystem::remove(target);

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
    const auto bareRun = [&](BareSettings settings) {
        Bare bare = downloadWithBareQt(url, ca.certificate, target, settings);
        if (!std::filesystem::exists(target) || std::filesystem::file_size(target) != blocks * kBlock) {
            bare.seconds = -1;
        }
        std::filesystem::remove(target);
        return bare;
    };
    const Bare bare = bareRun({});
    const Bare bareBounded = bareRun({HttpQuery::kDownloadBufferBytes, false});
    const Bare bareSaved = bareRun({HttpQuery::kDownloadBufferBytes, true});

    curl_global_init(CURL_GLOBAL_DEFAULT);
    const double curl = downloadWithCurl(url, ca.certificate);
    std::string curlCipher;
    std::FILE* file = std::fopen(target.c_str(), "wb");
    const double curlToFile = downloadWithCurl(url, ca.certificate, file, &curlCipher);
    std::fclose(file);
    std::filesystem::remove(target);
    curl_global_cleanup();
    common::Logger::stop();

    std::printf("download of %.0f MiB over TLS from nginx on loopback\n", mib);
    if (ours < 0 || !whole) {
        std::printf("HTTP query: FAILED\n");
        return 1;
    }
    std::printf("%-38s %6.0f MiB/s  (%.2f s)\n", "HTTP query, into a file", mib / ours, ours);
    const auto reference = [mib](const char* name, double seconds) {
        if (seconds < 0) {
            std::printf("%-38s FAILED\n", name);
        } else {
            std::printf("%-38s %6.0f MiB/s  (%.2f s)\n", name, mib / seconds, seconds);
        }
    };
    reference("bare QNetworkAccessManager, into a file", bare.seconds);
    reference("  the same, reading 1 MiB ahead", bareBounded.seconds);
    reference("  the same, saved and synced", bareSaved.seconds);
    reference("libcurl, into nothing (-o /dev/null)", curl);
    reference("libcurl, into a file", curlToFile);
    if (ours > 0 && curlToFile > 0 && bare.seconds > 0) {
        std::printf("HTTP query / libcurl into a file: %.2fx; HTTP query / bare Qt: %.2fx; bare Qt / libcurl: %.2fx\n",
                    curlToFile / ours, bare.seconds / ours, curlToFile / bare.seconds);
    }
    if (ours > 0 && bareSaved.seconds > 0) {
        std::printf("HTTP query / bare Qt reading 1 MiB ahead, saved and synced: %.2fx\n", bareSaved.seconds / ours);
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
