/*
 * Holds the runtime's single process-wide state and answers the calls that read it. ZQXInit fills
 * the state step by step, and ZQXCleanup returns it to blank values so that a later ZQXInit begins
 * from the same point. The thread slots are pthread keys without a destructor, so the per-thread
 * error texts are created and deleted by a pair of procedures that ZQXInit registers with
 * CZQXThread. Both ticks read a replaceable clock and subtract the start time that ZQXInit stored.
 */
#include "inputlib/ZQXRuntime.h"

#include "inputlib/ZQXRuntimeState.h"
#include "inputlib/ZQXSync.h"
#include "inputlib/ZQXThread.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>

namespace {

class SystemUptimeClock final : public IZQXUptimeClock {
public:
    // The steady clock does not follow changes to the system date, so setting the date cannot make
    // the ticks jump.
    std::uint64_t Microseconds() const override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
};

const SystemUptimeClock kSystemClock;
// A bare pointer: the clock put here is neither owned nor deleted, so it has to outlive its last
// reader.
std::atomic<const IZQXUptimeClock*> g_clock{&kSystemClock};
// Milliseconds of uptime at ZQXInit: the zero of the ticks.
std::atomic<std::uint64_t> g_startMilliseconds{0};

// What ZQXInit made; held for the life of the runtime.
struct RuntimeState {
    // ZQX_TLS_INVALID marks a slot that is not allocated. The error text procedures and freeSlot
    // test for it and then do nothing.
    unsigned long threadSlot = ZQX_TLS_INVALID;
    unsigned long narrowErrorSlot = ZQX_TLS_INVALID;
    unsigned long wideErrorSlot = ZQX_TLS_INVALID;
    CZQXCriticalSection* randomLock = nullptr;
    CZQXCriticalSection* loaderLock = nullptr;
    // The access mode of the runtime's IPC working folder.
    unsigned int* ipcFolderMode = nullptr;
    CZQXStringW name, safeName, abbreviation;
    CZQXStringA nameUTF8, safeNameUTF8, abbreviationUTF8;
    unsigned int version[4] = {0, 0, 0, 0};
    CZQXStringW versionText, shortVersionText;
    CZQXStringA versionTextUTF8, shortVersionTextUTF8;
    bool ipv6 = false;
};

// The local static is built on first use, so a caller running during static initialization still
// gets a constructed state.
RuntimeState& state() {
    static RuntimeState runtime;
    return runtime;
}

// The per-thread error texts: an empty narrow and wide string in their slots
// while the thread runs.
bool ZQXThreadInitError() {
    RuntimeState& s = state();
    // With either slot missing there is nowhere to keep the texts; this is answered as success,
    // not as a failure.
    if (s.narrowErrorSlot == ZQX_TLS_INVALID || s.wideErrorSlot == ZQX_TLS_INVALID) {
        return true;
    }
    auto* narrow = new (std::nothrow) CZQXStringA("");
    auto* wide = new (std::nothrow) CZQXStringW(L"");
    if (narrow == nullptr || wide == nullptr || !ZQXTlsSetValue(s.narrowErrorSlot, narrow) ||
        !ZQXTlsSetValue(s.wideErrorSlot, wide)) {
        // Both slots are emptied before the deletes, since the first store may have worked and
        // would leave a pointer to freed text behind. Deleting null is harmless when an allocation
        // failed.
        ZQXTlsSetValue(s.narrowErrorSlot, nullptr);
        ZQXTlsSetValue(s.wideErrorSlot, nullptr);
        delete narrow;
        delete wide;
        return false;
    }
    return true;
}

void ZQXThreadCleanupError() {
    RuntimeState& s = state();
    if (s.narrowErrorSlot == ZQX_TLS_INVALID || s.wideErrorSlot == ZQX_TLS_INVALID) {
        return;
    }
    // Slot values are per thread, so this frees the texts of the calling thread alone. The slots
    // are set to null afterwards, which turns a second call into deletes of null.
    delete static_cast<CZQXStringA*>(ZQXTlsGetValue(s.narrowErrorSlot));
    delete static_cast<CZQXStringW*>(ZQXTlsGetValue(s.wideErrorSlot));
    ZQXTlsSetValue(s.narrowErrorSlot, nullptr);
    ZQXTlsSetValue(s.wideErrorSlot, nullptr);
}

bool initOs() {
    RuntimeState& s = state();
    if (s.loaderLock == nullptr) {
        s.loaderLock = new (std::nothrow) CZQXCriticalSection();
    }
    s.ipcFolderMode = new (std::nothrow) unsigned int(0777);
    return s.loaderLock != nullptr && s.ipcFolderMode != nullptr;
}

void storeNames(wchar_t const* name, wchar_t const* safeName, wchar_t const* abbreviation) {
    RuntimeState& s = state();
    s.name = name;
    s.safeName = safeName;
    s.abbreviation = abbreviation;
    // The UTF-8 forms are converted from the stored wide strings, so these lines must follow the
    // three assignments above.
    s.nameUTF8.SetUTF8(s.name);
    s.safeNameUTF8.SetUTF8(s.safeName);
    s.abbreviationUTF8.SetUTF8(s.abbreviation);
}

void storeVersion(unsigned int major, unsigned int minor, unsigned int fix, unsigned int build) {
    if (major == 0 && minor == 0 && fix == 0 && build == 0) {
        return;
    }
    RuntimeState& s = state();
    s.version[0] = major;
    s.version[1] = minor;
    s.version[2] = fix;
    s.version[3] = build;
    s.versionText.Format(L"%u.%u.%u.%u", major, minor, fix, build);
    // The short text leaves the fix number out.
    s.shortVersionText.Format(L"%u.%u.%u", major, minor, build);
    s.versionTextUTF8.SetUTF8(s.versionText);
    s.shortVersionTextUTF8.SetUTF8(s.shortVersionText);
}

void initThread() {
    // Without the slot threads still run; they only cannot be found.
    state().threadSlot = ZQXTlsAlloc();
}

bool initError() {
    RuntimeState& s = state();
    s.narrowErrorSlot = ZQXTlsAlloc();
    s.wideErrorSlot = ZQXTlsAlloc();
    if (s.narrowErrorSlot == ZQX_TLS_INVALID || s.wideErrorSlot == ZQX_TLS_INVALID) {
        return false;
    }
    // The registry is never emptied: a runtime started again in the same
    // process finds its procedures there already.
    static const bool registered = CZQXThread::RegisterInitProc(&ZQXThreadInitError, &ZQXThreadCleanupError);
    if (!registered) {
        return false;
    }
    // The thread running ZQXInit gets its own texts by this direct call, not through the registry.
    return ZQXThreadInitError();
}

bool initRandom() {
    state().randomLock = new (std::nothrow) CZQXCriticalSection();
    return state().randomLock != nullptr;
}

void initINet() {
    // Only whether the socket opens matters; it is never connected. Descriptor 0 is valid, hence
    // the test for >= 0. A failed probe is recorded and does not fail ZQXInit.
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    state().ipv6 = probe >= 0;
    if (probe >= 0) {
        ::close(probe);
    }
}

// Takes the slot by reference to mark it invalid after the release, so that a second cleanup
// cannot delete a key that has since been given to someone else.
void freeSlot(unsigned long& slot) {
    if (slot != ZQX_TLS_INVALID) {
        ZQXTlsFree(slot);
        slot = ZQX_TLS_INVALID;
    }
}

}  // namespace

namespace zqx::detail {

unsigned long threadObjectSlot() {
    return state().threadSlot;
}

}  // namespace zqx::detail

// Stops at the first part that fails and undoes nothing, so whatever was made before stays in the
// state until ZQXCleanup.
bool ZQXInit(wchar_t const* name, wchar_t const* safeName, wchar_t const* abbreviation, unsigned int major,
             unsigned int minor, unsigned int fix, unsigned int build, bool /*unused*/) {
    if (!initOs()) {
        return false;
    }
    storeNames(name, safeName, abbreviation);
    storeVersion(major, minor, fix, build);
    initThread();
    if (!initError()) {
        return false;
    }
    // The clock has to be chosen before this point: swapping it later would subtract a start taken
    // from a different clock.
    g_startMilliseconds.store(ZQXUptimeMicroseconds() / 1000);
    zqx::detail::initTime();
    if (!initRandom()) {
        return false;
    }
    initINet();
    return true;
}

void ZQXCleanup() {
    RuntimeState& s = state();
    delete s.randomLock;
    s.randomLock = nullptr;
    zqx::detail::cleanupTime();
    // Has to come before the slots are freed, because it finds the texts through them and the keys
    // have no destructor to delete them.
    ZQXThreadCleanupError();
    freeSlot(s.narrowErrorSlot);
    freeSlot(s.wideErrorSlot);
    freeSlot(s.threadSlot);
    for (CZQXStringW* text : {&s.name, &s.safeName, &s.abbreviation, &s.versionText, &s.shortVersionText}) {
        *text = CZQXStringW();
    }
    for (CZQXStringA* text :
         {&s.nameUTF8, &s.safeNameUTF8, &s.abbreviationUTF8, &s.versionTextUTF8, &s.shortVersionTextUTF8}) {
        *text = CZQXStringA();
    }
    // storeVersion returns early on four zeros, so old numbers left here would survive into a
    // later start without a version.
    for (unsigned int& number : s.version) {
        number = 0;
    }
    delete s.ipcFolderMode;
    s.ipcFolderMode = nullptr;
    delete s.loaderLock;
    s.loaderLock = nullptr;
}

// Several system errors share one result code, so the mapping cannot be reversed. An error of 0
// has no case and comes back as 0.
ZQXRESULT ZQXMapError(unsigned int error) {
    switch (error) {
        case EINVAL:
        case ESPIPE:
            return ZQX_E_INVALIDARG;
        case ENOENT:
        case ENOTDIR:
            return ZQX_E_NOTFOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return ZQX_E_ACCESSDENIED;
        case ENOMEM:
            return ZQX_E_OUTOFMEMORY;
        case ETIMEDOUT:
            return ZQX_E_TIMEOUT;
        case EAGAIN:
            return ZQX_E_TRYAGAIN;
        case ENOSPC:
            return ZQX_E_NOSPACE;
        case EEXIST:
            return ZQX_E_EXISTS;
        case EDEADLK:
            return ZQX_E_DEADLOCK;
        default:
            return error;
    }
}

unsigned long ZQXTlsAlloc() {
    pthread_key_t key;
    // The null destructor means that a thread's exit frees nothing a slot points to; whoever
    // stored the value must delete it.
    if (pthread_key_create(&key, nullptr) != 0) {
        return ZQX_TLS_INVALID;
    }
    return static_cast<unsigned long>(key);
}

// Releases the key alone; values that threads still have stored under it are not deleted.
bool ZQXTlsFree(unsigned long slot) {
    return slot != ZQX_TLS_INVALID && pthread_key_delete(static_cast<pthread_key_t>(slot)) != EINVAL;
}

bool ZQXTlsSetValue(unsigned long slot, void* value) {
    if (slot == ZQX_TLS_INVALID) {
        return false;
    }
    const int result = pthread_setspecific(static_cast<pthread_key_t>(slot), value);
    return result != ENOMEM && result != EINVAL;
}

void* ZQXTlsGetValue(unsigned long slot) {
    return slot == ZQX_TLS_INVALID ? nullptr : pthread_getspecific(static_cast<pthread_key_t>(slot));
}

void ZQXSetUptimeClock(IZQXUptimeClock const* clock) {
    g_clock.store(clock == nullptr ? &kSystemClock : clock);
}

std::uint64_t ZQXUptimeMicroseconds() {
    return g_clock.load()->Microseconds();
}

std::uint32_t ZQXTick() {
    const std::uint64_t now = ZQXUptimeMicroseconds() / 1000;
    // Unsigned subtraction stays right when the low 32 bits wrap: with a start of 4294967290 and a
    // present time of 4294967300, the low part is 4 and the result is 10.
    return static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(g_startMilliseconds.load());
}

std::uint64_t ZQXTick64() {
    // Both times are cut to whole milliseconds before subtracting, so a start at 1999 microseconds
    // and a reading at 2000 already give 1.
    return ZQXUptimeMicroseconds() / 1000 - g_startMilliseconds.load();
}

CZQXStringW ZQXGetAppName() {
    return state().name;
}

CZQXStringW ZQXGetVersionText() {
    return state().versionText;
}

CZQXStringW ZQXGetShortVersionText() {
    return state().shortVersionText;
}

CZQXStringA ZQXGetVersionTextUTF8() {
    return state().versionTextUTF8;
}

CZQXStringA ZQXGetShortVersionTextUTF8() {
    return state().shortVersionTextUTF8;
}

bool ZQXHasIPv6() {
    return state().ipv6;
}
