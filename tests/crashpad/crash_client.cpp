// A client process for the crash-reporting tests: starts the crash handler
// the way the roles' start-up does, then ends the chosen way.
//
//   crashpad_test_client HANDLER DATABASE URL UPLOADS HOW [KEY=VALUE]...
//
// UPLOADS is 1 or 0 (the database's setting); HOW is one of exit, wait
// (until a signal ends it), segv, stack, bus, fpe, ill, abort, trap. Exit code 3 when the handler did not
// start, 4 when the database could not be opened, 2 for a bad command line.
// The crashing functions are exported so the report's backtrace names them.
#include "crashpad/client/CrashReportDatabase.h"
#include "crashpad/client/CrashpadClient.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {

__attribute__((noinline)) void crashBySegv() {
    // A real fault: a read of a page that may not be read.
    auto* page = static_cast<volatile char*>(
        ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    std::printf("%d\n", page[16]);
}

// Never set; it keeps the compiler from seeing the recursion as endless.
volatile bool g_stopRecursion = false;

__attribute__((noinline)) int crashByStackOverflow(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (g_stopRecursion) {
        return frame[0];
    }
    return crashByStackOverflow(depth + 1) + frame[0];
}

__attribute__((noinline)) void crashByBus() {
    // A real fault: a read past the end of a mapped file.
    std::FILE* file = std::tmpfile();
    auto* page = static_cast<volatile char*>(
        ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, ::fileno(file), 0));
    std::printf("%d\n", page[16]);
}

__attribute__((noinline)) void crashByIllegalInstruction() {
    __builtin_trap();
}

__attribute__((noinline)) void crashByRaise(int signal) {
    ::raise(signal);
    std::printf("survived %d\n", signal);
}

__attribute__((noinline)) void crashByAbort() {
    // Through a pointer the compiler cannot see as noreturn, so this frame
    // stays on the stack and the return address stays inside it.
    void (*volatile abortNow)() = std::abort;
    abortNow();
    std::printf("survived abort\n");
}

}  // extern "C"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s HANDLER DATABASE URL UPLOADS HOW [KEY=VALUE]...\n", argv[0]);
        return 2;
    }
    const std::string how = argv[5];
    std::map<std::string, std::string> annotations;
    for (int i = 6; i < argc; ++i) {
        const std::string pair = argv[i];
        const auto equals = pair.find('=');
        annotations[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
    }
    // A descriptor the handler must not inherit, as a role has many.
    if (::open("/dev/null", O_RDONLY) < 0) {
        return 2;
    }
    const base::FilePath database(argv[2]);
    auto opened = crashpad::CrashReportDatabase::Initialize(database);
    if (!opened || opened->GetSettings() == nullptr) {
        return 4;
    }
    opened->GetSettings()->SetUploadsEnabled(std::strcmp(argv[4], "1") == 0);
    crashpad::CrashpadClient client;
    if (!client.StartHandler(base::FilePath(argv[1]), database, database, argv[3], annotations, {},
                             true, false)) {
        return 3;
    }
    opened.reset();

    if (how == "exit") {
        return 0;
    }
    if (how == "wait") {
        for (;;) {
            ::pause();
        }
    }
    if (how == "segv") {
        crashBySegv();
    } else if (how == "stack") {
        return crashByStackOverflow(0);
    } else if (how == "bus") {
        crashByBus();
    } else if (how == "fpe") {
        crashByRaise(SIGFPE);
    } else if (how == "ill") {
        crashByIllegalInstruction();
    } else if (how == "abort") {
        crashByAbort();
    } else if (how == "trap") {
        crashByRaise(SIGTRAP);
    }
    return 2;
}
