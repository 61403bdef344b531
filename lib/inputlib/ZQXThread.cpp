#include "inputlib/ZQXThread.h"

#include "inputlib/ZQXRuntime.h"
#include "inputlib/ZQXRuntimeState.h"
#include "macos/ThreadName.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr int kProcedureSlots = 256;

// The per-thread procedures, filled from the front and never emptied.
struct ProcedureTables {
    std::mutex mutex;
    bool (*init[kProcedureSlots])() = {};
    void (*cleanup[kProcedureSlots])() = {};
    int initCount = 0;
    int cleanupCount = 0;
};

ProcedureTables& procedures() {
    static ProcedureTables tables;
    return tables;
}

}  // namespace

CZQXThread::CZQXThread(char const* name, void (*procedure)(void*), void* argument)
    : m_procedure(procedure), m_argument(argument), m_name(name) {}

CZQXThread::~CZQXThread() {
    std::lock_guard<std::mutex> lock(m_runMutex);
    // The object must outlive its thread; one that still runs is let go
    // rather than waited for here.
    if (m_joinable) {
        if (m_running) {
            pthread_detach(m_handle);
        } else {
            pthread_join(m_handle, nullptr);
        }
    }
}

void CZQXThread::JoinEnded() {
    if (m_joinable && !m_running) {
        pthread_join(m_handle, nullptr);
        m_joinable = false;
        m_handle = pthread_t{};
    }
}

void CZQXThread::Run() {
    if (m_procedure != nullptr) {
        m_procedure(m_argument);
    }
}

bool CZQXThread::Start(int /*priority*/) {
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        if (m_running) {
            return false;
        }
        // A thread that ended without a Wait is gone for good before the
        // next one starts.
        JoinEnded();
    }
    pthread_cond_init(&m_startCondition, nullptr);
    pthread_mutex_init(&m_startMutex, nullptr);
    pthread_mutex_lock(&m_startMutex);
    m_started = false;
    pthread_t handle{};
    const bool created = pthread_create(&handle, nullptr, &CZQXThread::ThreadProc, this) == 0;
    if (created) {
        std::lock_guard<std::mutex> lock(m_runMutex);
        m_handle = handle;
        m_joinable = true;
    }
    if (created) {
        while (!m_started) {
            pthread_cond_wait(&m_startCondition, &m_startMutex);
        }
    }
    pthread_mutex_unlock(&m_startMutex);
    pthread_cond_destroy(&m_startCondition);
    pthread_mutex_destroy(&m_startMutex);
    return created;
}

void* CZQXThread::ThreadProc(void* argument) {
    auto* self = static_cast<CZQXThread*>(argument);
    pthread_mutex_lock(&self->m_startMutex);
    {
        std::lock_guard<std::mutex> lock(self->m_runMutex);
        self->m_running = true;
    }
    self->m_started = true;
    pthread_cond_signal(&self->m_startCondition);
    pthread_mutex_unlock(&self->m_startMutex);

    ZQXSetDebuggerThreadName(self->m_name);
    const unsigned long slot = zqx::detail::threadObjectSlot();
    ZQXTlsSetValue(slot, self);

    if (CZQXThread::Init()) {
        self->Run();
    }

    ZQXTlsSetValue(slot, nullptr);
    // The tear-down comes before the end is marked: once the end is marked,
    // the thread touches nothing of the runtime any more, only its return
    // is left, which Wait joins.
    CZQXThread::Cleanup();
    std::lock_guard<std::mutex> lock(self->m_runMutex);
    self->m_running = false;
    self->m_ended.notify_all();
    return nullptr;
}

ZQXRESULT CZQXThread::Wait(std::uint32_t timeout) {
    std::unique_lock<std::mutex> lock(m_runMutex);
    if (!m_joinable) {
        return ZQX_S_OK;
    }
    if (pthread_equal(m_handle, pthread_self())) {
        return ZQXMapError(EDEADLK);
    }
    const auto ended = [this] { return !m_running; };
    if (timeout == ZQX_INFINITE) {
        m_ended.wait(lock, ended);
    } else if (!m_ended.wait_for(lock, std::chrono::milliseconds(timeout), ended)) {
        return ZQX_E_TIMEOUT;
    }
    // Marked as ended, the thread only returns: joined, it is gone from the
    // process when Wait answers.
    JoinEnded();
    return ZQX_S_OK;
}

bool CZQXThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_runMutex);
    return m_running;
}

bool CZQXThread::RegisterInitProc(bool (*init)(), void (*cleanup)()) {
    ProcedureTables& tables = procedures();
    std::lock_guard<std::mutex> lock(tables.mutex);
    if ((init != nullptr && tables.initCount == kProcedureSlots) ||
        (cleanup != nullptr && tables.cleanupCount == kProcedureSlots)) {
        return false;
    }
    if (init != nullptr) {
        tables.init[tables.initCount++] = init;
    }
    if (cleanup != nullptr) {
        tables.cleanup[tables.cleanupCount++] = cleanup;
    }
    return true;
}

bool CZQXThread::Init() {
    ProcedureTables& tables = procedures();
    bool (*init[kProcedureSlots])();
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        count = tables.initCount;
        std::copy(tables.init, tables.init + count, init);
    }
    for (int i = 0; i < count; ++i) {
        if (!init[i]()) {
            return false;
        }
    }
    return true;
}

void CZQXThread::Cleanup() {
    ProcedureTables& tables = procedures();
    void (*cleanup[kProcedureSlots])();
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        count = tables.cleanupCount;
        std::copy(tables.cleanup, tables.cleanup + count, cleanup);
    }
    for (int i = count; i > 0; --i) {
        cleanup[i - 1]();
    }
}

CZQXThread* ZQXGetCurrentThreadObject() {
    return static_cast<CZQXThread*>(ZQXTlsGetValue(zqx::detail::threadObjectSlot()));
}

void ZQXSetDebuggerThreadName(char const* name) {
    if (name != nullptr) {
        macos::setCurrentThreadName(name);
    }
}

void ZQXSleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
