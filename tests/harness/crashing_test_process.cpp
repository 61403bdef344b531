// A test process that dies while its peer runs: it starts a shell that
// starts a child of its own, prints "peer <shell> <child>" and aborts.
#include "support/Subprocess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
    testsupport::Subprocess peer({"/bin/sh", "-c", "sleep 600 & echo $!; exec sleep 600"});
    const auto child = peer.readLine(std::chrono::seconds(10));
    if (!child) {
        return 2;
    }
    std::printf("peer %d %s\n", static_cast<int>(peer.pid()), child->c_str());
    std::fflush(stdout);
    std::abort();
}
