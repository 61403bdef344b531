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

#include <atomic>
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

using benchsupport::Figure;
using benchsupport::inChild;

// The seconds a command takes in the child (negative when it fails).
inline double runCommand(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// One transfer by our connection, the network loop polled every 10 ms by a
// thread of its own; the seconds it took, negative unless the server
// answered with the expected status.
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
    const auto start = Clock::now();
    connection->TransferFile(
        url, upload, download, std::move(request),
        [&done](network::HTTPStatusCode status, std::unique_ptr<network::IHTTPResponse>) { done.set_value(status); },
        nullptr, nullptr);
    const int status = done.get_future().get();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    poller.join();
    service->Terminate();
    return status == expectedStatus ? seconds : -1;
}

inline void printHeader(const char* what) {
    std::printf("%s\n", what);
    std::printf("%-9s %-6s %-30s %10s %14s\n", "size", "link", "client", "MB/s", "peak RSS MiB");
}

inline void print(const std::string& size, const char* link, const std::string& client, std::uint64_t bytes,
                  const Figure& figure) {
    if (figure.seconds < 0) {
        std::printf("%-9s %-6s %-30s %10s %14ld\n", size.c_str(), link, client.c_str(), "failed", figure.peakKiB / 1024);
    } else {
        std::printf("%-9s %-6s %-30s %10.1f %14ld\n", size.c_str(), link, client.c_str(),
                    double(bytes) / 1e6 / figure.seconds, figure.peakKiB / 1024);
    }
    std::fflush(stdout);
}

}  // namespace transferbench
