#include "crashpad/client/FatalSignalHandler.h"

#include "crashpad/client/ReportFormat.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

namespace crashpad::internal {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 128;
// Room in a report path for "new/" or "pending/" and the file name.
constexpr std::size_t kNameRoom = 64;

// What a report needs that can be known before the crash.
struct ReportTarget {
    std::string newFolder;      // "<database>/new/"
    std::string pendingFolder;  // "<database>/pending/"
    std::string annotationLines;
};

std::atomic<const ReportTarget*> g_target{nullptr};

// 0 no crash yet, 1 a thread is writing the report, 2 the report is written.
std::atomic<int> g_reportState{0};

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        default: return "?";
    }
}

// Text assembled in a fixed buffer and written with write(2): usable in a
// signal handler. Texts longer than the buffer are cut.
class FixedText {
public:
    void add(const char* text) { add(text, std::strlen(text)); }
    void add(const char* text, std::size_t length) {
        const std::size_t room = sizeof(_buffer) - 1 - _length;
        const std::size_t n = length < room ? length : room;
        std::memcpy(_buffer + _length, text, n);
        _length += n;
        _buffer[_length] = '\0';
    }
    void addDecimal(std::uint64_t value) {
        char digits[24];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) {
            add(&digits[--n], 1);
        }
    }
    void addSigned(std::int64_t value) {
        if (value < 0) {
            add("-");
            addDecimal(static_cast<std::uint64_t>(-(value + 1)) + 1);
        } else {
            addDecimal(static_cast<std::uint64_t>(value));
        }
    }
    void addHex(std::uintptr_t value) {
        add("0x");
        for (int shift = static_cast<int>(sizeof(value) * 8) - 4; shift >= 0; shift -= 4) {
            add(&"0123456789abcdef"[(value >> shift) & 0xf], 1);
        }
    }
    const char* text() const { return _buffer; }
    std::size_t length() const { return _length; }

private:
    char _buffer[PATH_MAX + kNameRoom] = {};
    std::size_t _length = 0;
};

void writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

void writeReport(const ReportTarget& target, int signal, const siginfo_t* info) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    FixedText name;
    name.addDecimal(static_cast<std::uint64_t>(now.tv_sec));
    name.add("-");
    name.addDecimal(static_cast<std::uint64_t>(::getpid()));
    name.add(kReportSuffix);

    FixedText newPath;
    newPath.add(target.newFolder.c_str(), target.newFolder.size());
    newPath.add(name.text(), name.length());
    FixedText pendingPath;
    pendingPath.add(target.pendingFolder.c_str(), target.pendingFolder.size());
    pendingPath.add(name.text(), name.length());

    const int fd = ::open(newPath.text(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    FixedText facts;
    facts.add("signal: ");
    facts.addDecimal(static_cast<std::uint64_t>(signal));
    facts.add(" ");
    facts.add(signalName(signal));
    facts.add("\ncode: ");
    facts.addSigned(info != nullptr ? info->si_code : 0);
    facts.add("\naddress: ");
    facts.addHex(info != nullptr ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
    facts.add("\npid: ");
    facts.addDecimal(static_cast<std::uint64_t>(::getpid()));
    facts.add("\nthread: ");
    facts.addDecimal(static_cast<std::uint64_t>(::gettid()));
    facts.add("\ntime: ");
    facts.addDecimal(static_cast<std::uint64_t>(now.tv_sec));
    facts.add("\n");
    writeAll(fd, facts.text(), facts.length());
    writeAll(fd, target.annotationLines.data(), target.annotationLines.size());
    writeAll(fd, "backtrace:\n", 11);

    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
    ::rename(newPath.text(), pendingPath.text());
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    int idle = 0;
    if (g_reportState.compare_exchange_strong(idle, 1)) {
        if (const ReportTarget* target = g_target.load()) {
            writeReport(*target, signal, info);
        }
        g_reportState.store(2);
    } else {
        // Another thread crashed first and is writing the report; wait for it
        // (a few seconds at most) so this thread's signal does not end the
        // process before the report is whole.
        const timespec pause{0, 10 * 1000 * 1000};
        for (int i = 0; i < 500 && g_reportState.load() != 2; ++i) {
            ::nanosleep(&pause, nullptr);
        }
    }
    // With the default action back, the signal ends the process: raised again
    // it is delivered when this handler returns; a fault happens again when
    // the faulting instruction is retried.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

// The calling thread's alternate signal stack, unless it has one large
// enough already. The memory is mapped for the life of the process.
bool ensureAlternateStack() {
    stack_t current {};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= kAltStackSize) {
        return true;
    }
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* memory = ::mmap(nullptr, kAltStackSize + page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return false;
    }
    // A guard page below the stack turns an overflow of the handler itself
    // into a fault instead of a write into other memory.
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack {};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kAltStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, kAltStackSize + page);
        return false;
    }
    return true;
}

}  // namespace

bool installFatalSignalHandlers(const std::string& database,
                                const std::map<std::string, std::string>& annotations) {
    if (database.empty() || database.size() + kNameRoom > PATH_MAX) {
        return false;
    }
    // The targets are never freed: a handler may be using the one it found
    // while a later call installs the next. Reachable from here, so leak
    // checkers do not count them.
    static auto* targets = new std::vector<std::unique_ptr<ReportTarget>>();
    auto target = std::make_unique<ReportTarget>();
    const std::string folder = database.back() == '/' ? database : database + "/";
    target->newFolder = folder + "new/";
    target->pendingFolder = folder + "pending/";
    target->annotationLines = formatAnnotationLines(annotations);

    // The first backtrace() loads the unwinder library, which allocates; done
    // here, a crash later finds it loaded.
    void* probe[4];
    ::backtrace(probe, 4);

    if (!ensureAlternateStack()) {
        return false;
    }
    g_target.store(target.get());
    targets->push_back(std::move(target));

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // A fault inside the handler ends the process at once instead of
    // entering the handler again.
    for (const int signal : kFatalSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : kFatalSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace crashpad::internal
