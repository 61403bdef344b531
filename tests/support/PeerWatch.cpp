#include "support/PeerWatch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The watcher is a fork of a process with many threads: until it ends it
// makes system calls only, on fixed arrays (no allocation, no locks).
constexpr int kMaxProcesses = 4096;

struct Processes {
    pid_t pids[kMaxProcesses];
    int count = 0;

    bool holds(pid_t pid) const {
        for (int i = 0; i < count; ++i) {
            if (pids[i] == pid) {
                return true;
            }
        }
        return false;
    }
    void add(pid_t pid) {
        if (count < kMaxProcesses && !holds(pid)) {
            pids[count++] = pid;
        }
    }
    void remove(pid_t pid) {
        for (int i = 0; i < count; ++i) {
            if (pids[i] == pid) {
                pids[i] = pids[--count];
                return;
            }
        }
    }
};

// A decimal number at text; -1 when there is none.
long numberAt(const char* text, const char* end) {
    long value = 0;
    const char* at = text;
    for (; at < end && *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + (*at - '0');
    }
    return at == text ? -1 : value;
}

// The parent of the process, from /proc/PID/stat; -1 when it is gone.
pid_t parentOf(const char* pidText) {
    char path[64] = "/proc/";
    std::size_t length = std::strlen(path);
    for (const char* c = pidText; *c != '\0' && length < sizeof(path) - 8; ++c) {
        path[length++] = *c;
    }
    std::memcpy(path + length, "/stat", 6);
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    char stat[512];
    const ssize_t n = ::read(file, stat, sizeof(stat));
    ::close(file);
    if (n <= 0) {
        return -1;
    }
    // "PID (NAME) STATE PPID ...": the name may hold anything, even ")".
    const char* end = stat + n;
    const char* close = nullptr;
    for (const char* c = stat; c < end; ++c) {
        if (*c == ')') {
            close = c;
        }
    }
    if (close == nullptr || end - close < 5) {
        return -1;
    }
    return static_cast<pid_t>(numberAt(close + 4, end));
}

struct DirectoryEntry {
    ino64_t inode;
    off64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Adds the children of every process in the set to it; true when it grew.
bool addChildren(Processes& tree) {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return false;
    }
    bool grown = false;
    alignas(8) char buffer[8192];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, proc, buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer + at);
            at += entry->length;
            const long pid = numberAt(entry->name, entry->name + std::strlen(entry->name));
            if (pid <= 0 || tree.holds(static_cast<pid_t>(pid))) {
                continue;
            }
            const pid_t parent = parentOf(entry->name);
            if (parent > 0 && tree.holds(parent)) {
                tree.add(static_cast<pid_t>(pid));
                grown = true;
            }
        }
    }
    ::close(proc);
    return grown;
}

// Stops every watched program and what it started (so none can start more
// meanwhile), then kills them all.
void endAll(const Processes& watched) {
    static Processes tree;
    for (int i = 0; i < watched.count; ++i) {
        tree.add(watched.pids[i]);
    }
    int stopped = 0;
    do {
        for (; stopped < tree.count; ++stopped) {
            ::kill(tree.pids[stopped], SIGSTOP);
        }
    } while (addChildren(tree));
    for (int i = 0; i < tree.count; ++i) {
        ::kill(tree.pids[i], SIGKILL);
    }
}

// Reads "+PID" and "-PID" lines until the test process has gone, then ends
// what is still watched.
[[noreturn]] void runWatcher(int input) {
    static Processes watched;
    char line[64];
    std::size_t held = 0;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(input, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        if (c != '\n') {
            if (held < sizeof(line)) {
                line[held++] = c;
            }
            continue;
        }
        const long pid = held > 1 ? numberAt(line + 1, line + held) : -1;
        if (pid > 0 && line[0] == '+') {
            watched.add(static_cast<pid_t>(pid));
        } else if (pid > 0 && line[0] == '-') {
            watched.remove(static_cast<pid_t>(pid));
        }
        held = 0;
    }
    endAll(watched);
    ::_exit(0);
}

std::mutex watchMutex;
int watchDescriptor = -1;
bool watchTried = false;

// Starts the watcher on the first call; the descriptor to it, -1 when it
// could not be started.
int channel() {
    std::lock_guard<std::mutex> lock(watchMutex);
    if (watchTried) {
        return watchDescriptor;
    }
    watchTried = true;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Nothing of the test's: its output above all, which the test's
        // runner reads until every holder has closed it.
        ::dup2(ends[1], 3);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) {
            if (null < 0 || ::dup2(null, fd) < 0) {
                ::close(fd);
            }
        }
        if (::syscall(SYS_close_range, 4u, ~0u, 0) != 0) {
            for (int fd = 4; fd < 65536; ++fd) {
                ::close(fd);
            }
        }
        runWatcher(3);
    }
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        return -1;
    }
    watchDescriptor = ends[0];
    return watchDescriptor;
}

void tell(char sign, pid_t pid) {
    const int descriptor = channel();
    if (descriptor < 0 || pid <= 0) {
        return;
    }
    const std::string line = sign + std::to_string(pid) + "\n";
    // A watcher that is gone costs the note, never the test (no SIGPIPE).
    ::send(descriptor, line.data(), line.size(), MSG_NOSIGNAL);
}

}  // namespace

void watchProgram(pid_t pid) {
    tell('+', pid);
}

void forgetProgram(pid_t pid) {
    tell('-', pid);
}

int peerWatchDescriptor() {
    std::lock_guard<std::mutex> lock(watchMutex);
    return watchDescriptor;
}

}  // namespace testsupport
