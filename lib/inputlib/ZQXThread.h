#pragma once

// The in-house thread: named, started with a handshake (Start returns once
// the thread runs), and running the registered per-thread set-up procedures
// before and tear-down procedures after its work. The object must outlive
// its thread; it can be started again once the thread has ended.

#include "inputlib/ZQXDefs.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CZQXThread {
public:
    // The name is kept as a pointer: the caller keeps the text alive.
    CZQXThread(char const* name, void (*procedure)(void*), void* argument);
    virtual ~CZQXThread();
    CZQXThread(const CZQXThread&) = delete;
    CZQXThread& operator=(const CZQXThread&) = delete;

    // Calls the procedure with its argument.
    virtual void Run();

    // The priority is accepted and not applied. False when the thread runs
    // already or cannot be created.
    bool Start(int priority);
    // ZQX_S_OK once the thread has ended and is gone from the process (at
    // once when it never started),
    // ZQX_E_TIMEOUT when the time ran out, the mapped system error otherwise
    // (a thread waiting for itself: deadlock).
    ZQXRESULT Wait(std::uint32_t timeout);
    bool IsRunning() const;

    // A set-up and a tear-down procedure for every thread the runtime
    // starts (either may be null); false, registering nothing, when a table
    // of 256 is full. Registrations stay for the life of the process.
    static bool RegisterInitProc(bool (*init)(), void (*cleanup)());
    // Runs the set-up procedures in registration order, stopping at the
    // first that fails; the tear-down ones in reverse.
    static bool Init();
    static void Cleanup();

private:
    static void* ThreadProc(void* argument);
    // Joins a thread that has marked its end (under the run mutex).
    void JoinEnded();

    void (*m_procedure)(void*);
    void* m_argument;
    pthread_t m_handle{};
    char const* m_name;
    // The start handshake.
    pthread_cond_t m_startCondition;
    pthread_mutex_t m_startMutex;
    bool m_started = false;
    // Whether a thread runs, marked under its mutex and signalled when it
    // ends; and whether one was started and not yet joined (m_handle).
    mutable std::mutex m_runMutex;
    std::condition_variable m_ended;
    bool m_running = false;
    bool m_joinable = false;
};

// The CZQXThread whose thread is calling; null on a thread no CZQXThread
// started.
CZQXThread* ZQXGetCurrentThreadObject();
// Names the calling thread (nothing for null).
void ZQXSetDebuggerThreadName(char const* name);
void ZQXSleep(std::uint32_t milliseconds);
