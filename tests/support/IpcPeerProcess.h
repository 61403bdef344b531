#pragma once

#include "support/OtherUser.h"
#include "support/Subprocess.h"
#include "support/interprocess/QueuePrefix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace testsupport {

// A process with one IPC controller of an address (the program ipc_peer of
// the IPC tests), which connects to the service of another address and again
// a tenth of a second after it is lost. The test sends it commands ("send
// ROLE PAYLOAD", "burst ROLE N TAG", "sync ROLE PAYLOAD") and reads what its
// client heard, one line each ("connected PEER", "got ROLE PAYLOAD", ...),
// and its warnings and errors ("log MESSAGE"); "console UID" (or "console
// -") tells it who is at the console, as a root role's process manager does.
class IpcPeerProcess {
public:
    using Lines = std::vector<std::string>;

    IpcPeerProcess(const std::string& prefix, const std::string& address, const std::string& service = "")
        : _process(command(prefix, address, service), {}, true) {}
    IpcPeerProcess(const QueuePrefix& prefix, const std::string& address, const std::string& service = "")
        : IpcPeerProcess(prefix.text(), address, service) {}
    // The same run as another user (setpriv, no groups).
    IpcPeerProcess(int uid, const QueuePrefix& prefix, const std::string& address, const std::string& service)
        : _process(asUser(uid, command(prefix.text(), address, service)), {}, true) {}

    void command(const std::string& line) { EXPECT_TRUE(_process.writeInput(line + "\n")) << line; }

    // Reads lines until this one; the lines read before it are kept.
    bool waitFor(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto next = _process.readLine(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (!next) {
                return false;
            }
            _read.push_back(*next);
            if (*next == line) {
                return true;
            }
        }
        return false;
    }

    // Reads what it prints within the time, without waiting for more.
    void readFor(std::chrono::milliseconds limit) {
        using std::chrono::milliseconds;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (auto left = limit; left > milliseconds(0);
             left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now())) {
            const auto next = _process.readLine(left);
            if (!next) {
                return;
            }
            _read.push_back(*next);
        }
    }

    // Every line read so far that begins with the text.
    Lines read(const std::string& start) const {
        Lines lines;
        for (const auto& line : _read) {
            if (line.rfind(start, 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Ends it; everything it printed is read.
    void quit() {
        command("quit");
        EXPECT_TRUE(waitFor("bye"));
        EXPECT_TRUE(_process.wait(std::chrono::seconds(10)).has_value());
    }

    void kill() {
        _process.kill(SIGKILL);
        EXPECT_TRUE(_process.wait(std::chrono::seconds(10)).has_value());
    }

    // SIGSTOP and SIGCONT: frozen, it reads nothing and answers nobody.
    void signal(int number) { _process.kill(number); }

private:
    static std::vector<std::string> command(const std::string& prefix, const std::string& address,
                                            const std::string& service) {
        return service.empty() ? std::vector<std::string>{kProgram, prefix, address}
                               : std::vector<std::string>{kProgram, prefix, address, service};
    }

    static constexpr const char* kProgram = QUILLON_BIN_DIR "/ipc_peer";
    Subprocess _process;
    Lines _read;
};

}  // namespace testsupport
