#pragma once

// Reader/writer locks of the in-house runtime, writers first: a new reader
// waits while any writer holds or waits for the lock.

#include "inputlib/ZQXHashMap.h"
#include "inputlib/ZQXSync.h"

#include <pthread.h>

#include <cstdint>

class CZQXRWLock {
public:
    CZQXRWLock();
    CZQXRWLock(const CZQXRWLock&) = delete;
    CZQXRWLock& operator=(const CZQXRWLock&) = delete;

protected:
    // Each runs under the section. The reader wait returns holding it; the
    // writer wait and the upgrade release it on success (the writer wait
    // holds it on failure, the upgrade never does).
    bool _ReaderWait(std::uint32_t timeout);
    bool _WriterWaitAndLeaveCSIfSuccess(std::uint32_t timeout);
    bool _UpgradeToWriterLockAndLeaveCS(std::uint32_t timeout);
    void _WriterRelease(bool keepReadLock);
    // Gives up one active read; a writer waiting for the last reader to
    // leave is let in.
    void _ReaderLeave();

    CZQXCriticalSection m_section;
    CZQXEvent m_writerEvent;
    CZQXEvent m_readerEvent;
    // The writer holding the lock plus those waiting for it.
    std::uint32_t m_writers = 0;
    std::uint32_t m_activeReaders = 0;
    std::uint32_t m_waitingReaders = 0;
};

// The re-entrant form, with a count per thread: the low 16 bits its read
// nesting, 0x10000 more for each write lock. A writer may also read; a sole
// reader is upgraded at once, one among others waits for them to leave.
// Releasing a lock the thread does not hold is a caller error.
class CZQXReaderWriterLock : public CZQXRWLock {
public:
    CZQXReaderWriterLock();

    bool AcquireReaderLock(pthread_t thread, std::uint32_t timeout);
    bool AcquireWriterLock(pthread_t thread, std::uint32_t timeout);
    void ReleaseReaderLock(pthread_t thread);
    void ReleaseWriterLock(pthread_t thread);

    // The thread's count (0 without an entry); the lock's own counters.
    std::uint32_t ThreadCount(pthread_t thread) const;
    std::uint32_t WriterCount() const;
    std::uint32_t ActiveReaderCount() const;
    std::uint32_t WaitingReaderCount() const;

private:
    static constexpr std::uint32_t kWrite = 0x10000;
    static constexpr std::uint32_t kReadMask = 0xFFFF;

    TZQXHashMap<pthread_t, std::uint32_t> m_threads;
};

// Holds the reader or the writer side of a re-entrant lock for a scope, for
// the calling thread.
template <typename Lock>
class CZQXRWLocker {
public:
    CZQXRWLocker(Lock& lock, bool writer) : m_lock(lock), m_writer(writer), m_thread(pthread_self()) {
        if (m_writer) {
            m_lock.AcquireWriterLock(m_thread, ZQX_INFINITE);
        } else {
            m_lock.AcquireReaderLock(m_thread, ZQX_INFINITE);
        }
    }
    ~CZQXRWLocker() {
        if (m_writer) {
            m_lock.ReleaseWriterLock(m_thread);
        } else {
            m_lock.ReleaseReaderLock(m_thread);
        }
    }
    CZQXRWLocker(const CZQXRWLocker&) = delete;
    CZQXRWLocker& operator=(const CZQXRWLocker&) = delete;

private:
    Lock& m_lock;
    const bool m_writer;
    const pthread_t m_thread;
};
