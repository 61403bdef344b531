#pragma once

// The in-house runtime's mutex, scoped lock and event, over POSIX threads.
// Timeouts are milliseconds; ZQX_INFINITE waits without limit.

#include "inputlib/ZQXDefs.h"

#include <pthread.h>

#include <cstdint>

// A recursive mutex: the owning thread may lock it again, and each lock needs
// its own unlock.
class CZQXCriticalSection {
public:
    CZQXCriticalSection();
    ~CZQXCriticalSection();
    CZQXCriticalSection(const CZQXCriticalSection&) = delete;
    CZQXCriticalSection& operator=(const CZQXCriticalSection&) = delete;

    void Lock() const;
    void Unlock() const;

private:
    mutable pthread_mutex_t m_mutex;
};

// Holds a section for a scope: locked once at construction when asked, and
// unlocked as many times as it locked at the end.
class CZQXLock {
public:
    CZQXLock(CZQXCriticalSection const* section, bool lock);
    ~CZQXLock();
    CZQXLock(const CZQXLock&) = delete;
    CZQXLock& operator=(const CZQXLock&) = delete;

    void Lock();
    void Unlock();

private:
    CZQXCriticalSection const* m_section;
    std::uint32_t m_count = 0;
};

// An event with manual or automatic reset. A manual-reset event stays
// signalled for every Wait until Reset; an automatic one lets one Wait
// through per Set.
class CZQXEvent {
public:
    // `outlivesWaiters`: no waiter destroys the event once its wait is over,
    // so Set may signal after letting go of the event's mutex, and the woken
    // thread does not block on that mutex once more: on a busy machine each
    // wake-up is a wait for a processor of its own.
    CZQXEvent(bool manualReset, bool initiallySignalled, bool outlivesWaiters = false);
    ~CZQXEvent();
    CZQXEvent(const CZQXEvent&) = delete;
    CZQXEvent& operator=(const CZQXEvent&) = delete;

    // ZQX_S_OK once signalled, ZQX_E_TIMEOUT when the time ran out first (the
    // signal then stays as it was).
    ZQXRESULT Wait(std::uint32_t timeout);
    bool Set();
    bool Reset();

private:
    pthread_cond_t m_condition;
    pthread_mutex_t m_mutex;
    bool m_manualReset;
    bool m_signalled;
    const bool m_signalAfterUnlock;
};
