/*
 * Builds a network namespace with the ip program and lets a single thread step into one and back.
 * Setup and teardown are separate processes, while entering uses setns on the calling thread.
 */
#include "support/NetworkNamespace.h"

#include "support/RunProgram.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace testsupport {

namespace {

void run(const std::vector<std::string>& command) {
    if (runProgram(command) != 0) {
        std::string text;
        for (const auto& part : command) {
            text += " " + part;
        }
        throw std::runtime_error("command failed:" + text);
    }
}

// The process id separates test programs running at once, the counter the namespaces within one.
std::string uniqueName() {
    static std::atomic<int> counter{0};
    return "qnet-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

NetworkNamespace::NetworkNamespace() : _name(uniqueName()) {
    run({"ip", "netns", "add", _name});
    ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"});
    ip({"link", "set", "v0", "up"});
    ip({"link", "set", "v1", "up"});
    ip({"addr", "add", "10.9.0.1/24", "dev", "v0"});
    // The gateway is accepted only because v0 is already up and its /24 covers 10.9.0.2.
    ip({"route", "add", "default", "via", "10.9.0.2", "dev", "v0"});
}

NetworkNamespace::~NetworkNamespace() {
    // Calls runProgram directly, as run() would throw from a destructor.
    runProgram({"ip", "netns", "del", _name});
}

void NetworkNamespace::ip(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"ip", "-n", _name});
    run(arguments);
}

// Keeps a descriptor of the thread's present namespace for the way back. The object must be
// destroyed on the thread that made it, since setns moves only its caller.
ScopedThreadNamespace::ScopedThreadNamespace(const std::string& path)
    : _own(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = _own >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) {
        ::close(target);
    }
    // The destructor does not run after a throwing constructor, so _own is closed here.
    if (!entered) {
        if (_own >= 0) {
            ::close(_own);
        }
        throw std::runtime_error("cannot enter the network namespace " + path);
    }
}

ScopedThreadNamespace::~ScopedThreadNamespace() {
    ::setns(_own, CLONE_NEWNET);
    ::close(_own);
}

}  // namespace testsupport
