#pragma once

// What the file-transfer benchmarks share: our HTTP connection on a network
// loop that a thread of its own polls every 10 ms (as the process skeleton's
// tick does; pollIntervalMs), a measurement or a command in a child process
// of its own, so that its peak resident memory is its own, and the lines
// they print.
#include "benchsupport/ChildFigure.h"
#include "macos/KeychainCertificates.h"
#include "network/async/EventLoopAsyncService.h"
#include "network/connectivity/NetworkConnectivity.h"
#include "network/http/connection/AsyncHTTPConnection.h"
#include "network/tls/AsyncSSLContext.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <atomic>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace transferbench {

using Clock = std::chrono::steady_clock;
// How often the loop is polled, in milliseconds: the skeleton's tick.
inline int pollIntervalMs = 10;

using benchsupport::better;
using benchsupport::Figure;
using benchsupport::inChild;

// A local nginx over plain HTTP and one over TLS, its certificate issued by
// a CA of the run that the process trusts alone.
struct Servers {
    explicit Servers(const testsupport::TempDir& folder)
        : maker(folder.file("pki")),
          root(maker.selfSigned("root", testsupport::CertificateSpec::authority("Bench CA"))),
          server(maker.issue("server", testsupport::CertificateSpec::server("localhost", {"localhost"}, {"127.0.0.1"}),
                             root)),
          caFile(root.certificate),
          tls(server) {
        std::filesystem::create_directories(folder.file("trusted"));
        std::filesystem::copy_file(root.certificate, folder.file("trusted/root.pem"));
        macos::setSystemCertificateBundle("");
        macos::setCertificateFolder(folder.file("trusted"));
    }

    testsupport::TestCertificateMaker maker;
    const testsupport::TestCertificate root;
    const testsupport::TestCertificate server;
    const std::string caFile;
    testsupport::NginxServer plain;
    testsupport::NginxServer tls;
};

// The seconds a command takes in the child (negative when it fails); its
// processor time is the measured one.
inline double runCommand(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const double cpuBefore = benchsupport::cpuSecondsOf(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    benchsupport::measuredCpuSeconds() = benchsupport::cpuSecondsOf(RUSAGE_CHILDREN) - cpuBefore;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// One transfer by our connection, the network loop polled every 10 ms by a
// thread of its own; the seconds it took, negative unless the server
// answered with the expected status. Its processor time is the transfer's:
// the TLS context with the system's trusted certificates, which a process
// loads once, is made before.
inline double transferWithOurs(const std::string& url, const std::string& upload, const std::string& download,
                               int expectedStatus,
                               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    auto service = std::make_shared<extension::EventLoopAsyncService>();
    auto connection = std::make_shared<network::AsyncHTTPConnection>(
        service, std::make_shared<network::AsyncSSLContext>(), std::make_shared<network::NetworkConnectivity>(),
        nullptr);
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop) {
            service->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(pollIntervalMs));
        }
    });
    std::promise<int> done;
    auto request = connection->CreateRequest();
    for (const auto& [name, value] : headers) {
        request->AddHeader(name, value);
    }
    const double cpuBefore = benchsupport::cpuSecondsOf(RUSAGE_SELF);
    const auto start = Clock::now();
    connection->TransferFile(
        url, upload, download, std::move(request),
        [&done](network::HTTPStatusCode status, std::unique_ptr<network::IHTTPResponse>) { done.set_value(status); },
        nullptr, nullptr);
    const int status = done.get_future().get();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    benchsupport::measuredCpuSeconds() = benchsupport::cpuSecondsOf(RUSAGE_SELF) - cpuBefore;
    stop = true;
    poller.join();
    service->Terminate();
    return status == expectedStatus ? seconds : -1;
}

inline void printHeader(const char* what) {
    std::printf("%s\n", what);
    std::printf("%-9s %-6s %-30s %10s %8s %14s\n", "size", "link", "client", "MB/s", "CPU s", "peak RSS MiB");
}

inline void print(const std::string& size, const char* link, const std::string& client, std::uint64_t bytes,
                  const Figure& figure) {
    if (figure.seconds < 0) {
        std::printf("%-9s %-6s %-30s %10s %8s %14ld\n", size.c_str(), link, client.c_str(), "failed", "-",
                    figure.peakKiB / 1024);
    } else {
        std::printf("%-9s %-6s %-30s %10.1f %8.3f %14ld\n", size.c_str(), link, client.c_str(),
                    double(bytes) / 1e6 / figure.seconds, figure.cpuSeconds, figure.peakKiB / 1024);
    }
    std::fflush(stdout);
}

// Ours and the reference in turns, rounds times each, then the best of each
// printed with the ratio of their speeds (above 1: ours is faster) and of
// the processor time they used (above 1: ours used less), which a loaded
// machine disturbs less.
// Below the goal (0.9), the bound is printed beneath, when there is one.
inline void compare(const std::string& size, const char* link, const std::string& ours, const std::string& reference,
                    std::uint64_t bytes, int rounds, const std::function<double()>& runOurs,
                    const std::function<double()>& runReference, const char* bound = nullptr) {
    Figure bestOurs;
    Figure bestReference;
    for (int round = 0; round < rounds; ++round) {
        bestOurs = better(bestOurs, inChild(runOurs));
        bestReference = better(bestReference, inChild(runReference));
    }
    print(size, link, ours, bytes, bestOurs);
    print(size, link, reference, bytes, bestReference);
    if (bestOurs.seconds > 0 && bestReference.seconds > 0) {
        const double ratio = bestReference.seconds / bestOurs.seconds;
        std::printf("%-9s %-6s %-30s %10.2f %8.2f\n", size.c_str(), link, "  ours / reference", ratio,
                    bestOurs.cpuSeconds > 0 ? bestReference.cpuSeconds / bestOurs.cpuSeconds : 0.0);
        if (ratio < 0.9 && bound != nullptr) {
            std::printf("%-9s %-6s   bound: %s\n", size.c_str(), link, bound);
        }
    }
    std::fflush(stdout);
}

// What bounds a transfer on the polled loop, for a row below its goal. A
// transfer of a few MiB needs polls for its exchange: that of a small one
// is its time.
constexpr std::uint64_t kSmallTransfer = std::uint64_t(1) << 20;
inline const char* pollBound(std::uint64_t bytes, bool upload) {
    if (bytes <= kSmallTransfer) {
        return upload ? "the 10 ms poll: the parts and then the answer each wait for a poll, "
                        "where curl needs a few ms for the whole"
                      : "the 10 ms poll: the answer comes after the poll that sent the request and the file's "
                        "write reports a poll later, where libcurl needs a few ms for the whole";
    }
    return upload ? "the 10 ms poll: between polls only the kernel moves bytes (its send buffer, at most "
                    "4 MiB, and the server's receive window), so a tick moves about what the socket holds"
                  : "the 10 ms poll: between polls only the kernel receives, about its receive window (a few "
                    "MiB as it sizes it on loopback) a tick, and the start, the answer and a part's write wait "
                    "for a poll each";
}

// Rounds for a size: small transfers vary most from run to run, and a
// loaded machine can halve any single one.
inline int roundsFor(std::uint64_t bytes) {
    return bytes <= (std::uint64_t(100) << 20) ? 3 : 2;
}

}  // namespace transferbench
