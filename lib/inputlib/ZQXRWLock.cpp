/*
 * Implements a reader-writer lock that a thread can take repeatedly and upgrade from read to
 * write. CZQXRWLock keeps the counts and waits on two events; CZQXReaderWriterLock adds a map from
 * each thread to its nested reads and writes. The counts and the map are guarded by m_section,
 * which is released during waits. m_writers includes waiting writers as well as the active one, so
 * a queued writer holds back new readers.
 */
#include "inputlib/ZQXRWLock.h"

#include "inputlib/ZQXRuntime.h"

CZQXRWLock::CZQXRWLock() : m_writerEvent(false, false), m_readerEvent(true, false) {}

// Entered and left with m_section held, whatever the result. Success turns the waiting reader into
// an active one.
bool CZQXRWLock::_ReaderWait(std::uint32_t timeout) {
    ++m_waitingReaders;
    // The reader event is manual: a signal left from the last time no writer
    // remained would let this wait return at once while a writer holds the
    // lock, again and again. While a writer is counted it is stale, since
    // only a lock without writers sets it.
    if (m_writers != 0) {
        m_readerEvent.Reset();
    }
    if (timeout == ZQX_INFINITE) {
        do {
            m_section.Unlock();
            m_readerEvent.Wait(ZQX_INFINITE);
            m_section.Lock();
            if (m_writers != 0) {
                m_readerEvent.Reset();
            }
        } while (m_writers != 0);
        ++m_activeReaders;
        --m_waitingReaders;
        return true;
    }
    const std::uint32_t start = ZQXTick();
    m_section.Unlock();
    // The unsigned difference stays right when the tick counter wraps. Each round waits only for
    // what is left: woken after 30 of 100 while a writer is counted, it waits up to 70 more.
    for (std::uint32_t elapsed = 0; elapsed <= timeout; elapsed = ZQXTick() - start) {
        const ZQXRESULT result = m_readerEvent.Wait(timeout - elapsed);
        m_section.Lock();
        // Checked before the wait's result, so a lock that became free just as the time ran out is
        // still taken.
        if (m_writers == 0) {
            ++m_activeReaders;
            --m_waitingReaders;
            return true;
        }
        if (result == ZQX_E_TIMEOUT) {
            --m_waitingReaders;
            return false;
        }
        m_readerEvent.Reset();
        m_section.Unlock();
    }
    // The time ran out between two waits, with m_section released; the caller expects it held.
    m_section.Lock();
    --m_waitingReaders;
    return false;
}

// Entered with m_section held; true returns with it released, false with it still held.
bool CZQXRWLock::_WriterWaitAndLeaveCSIfSuccess(std::uint32_t timeout) {
    // Counted before the wait, so that new readers queue and the last active reader knows to
    // signal.
    ++m_writers;
    if (m_writers == 1 && m_waitingReaders != 0) {
        m_readerEvent.Reset();
    }
    m_section.Unlock();
    if (m_writerEvent.Wait(timeout) == ZQX_S_OK) {
        return true;
    }
    m_section.Lock();
    --m_writers;
    if (m_writers != 0) {
        return false;
    }
    if (m_activeReaders == 0) {
        // Freed while the wait ran out.
        ++m_writers;
        m_section.Unlock();
        return true;
    }
    // This writer's count held these readers back, and no other writer is left whose release would
    // wake them.
    if (m_waitingReaders != 0) {
        m_readerEvent.Set();
    }
    return false;
}

// Needs m_section held. Called once per thread, when its last nested read ends.
void CZQXRWLock::_ReaderLeave() {
    --m_activeReaders;
    if (m_activeReaders == 0 && m_writers != 0) {
        m_writerEvent.Set();
    }
}

// Releases m_section on every path. On false the caller holds its read again.
bool CZQXRWLock::_UpgradeToWriterLockAndLeaveCS(std::uint32_t timeout) {
    if (timeout == 0) {
        m_section.Unlock();
        return false;
    }
    // Another reader is active (a sole reader upgrades at once): giving up
    // this read never frees the lock.
    --m_activeReaders;
    if (_WriterWaitAndLeaveCSIfSuccess(timeout)) {
        return true;
    }
    if (m_writers != 0) {
        // Other writers are still counted, so the read is waited for without a limit and the call
        // can outlast its timeout. If no other reader is active afterwards, the upgrade succeeds
        // after all.
        _ReaderWait(ZQX_INFINITE);
        if (m_activeReaders == 1) {
            m_activeReaders = 0;
            ++m_writers;
            m_section.Unlock();
            return true;
        }
        m_section.Unlock();
        return false;
    }
    ++m_activeReaders;
    m_section.Unlock();
    return false;
}

void CZQXRWLock::_WriterRelease(bool keepReadLock) {
    if (keepReadLock) {
        ++m_activeReaders;
    }
    --m_writers;
    // Queued writers go before waiting readers. When a read is kept, the signal is left to
    // _ReaderLeave.
    if (m_writers != 0) {
        if (!keepReadLock) {
            m_writerEvent.Set();
        }
    } else if (m_waitingReaders != 0) {
        m_readerEvent.Set();
    }
}

CZQXReaderWriterLock::CZQXReaderWriterLock() : m_threads(0, 101) {}

bool CZQXReaderWriterLock::AcquireReaderLock(pthread_t thread, std::uint32_t timeout) {
    m_section.Lock();
    const auto found = m_threads.find(thread);
    // A thread already holding the lock gets in even with writers queued; waiting would deadlock,
    // since those writers wait for it to leave.
    if (found != m_threads.end()) {
        found->second += 1;
        m_section.Unlock();
        return true;
    }
    if (m_writers == 0) {
        ++m_activeReaders;
        m_threads[thread] = 1;
        m_section.Unlock();
        return true;
    }
    if (timeout == 0) {
        m_section.Unlock();
        return false;
    }
    const bool acquired = _ReaderWait(timeout);
    if (acquired) {
        m_threads[thread] = 1;
    }
    m_section.Unlock();
    return acquired;
}

bool CZQXReaderWriterLock::AcquireWriterLock(pthread_t thread, std::uint32_t timeout) {
    m_section.Lock();
    const auto found = m_threads.find(thread);
    if (found != m_threads.end()) {
        if ((found->second & ~kReadMask) != 0) {
            found->second += kWrite;
            m_section.Unlock();
            return true;
        }
        // m_activeReaders counts threads, not nested reads, so 1 here means this thread alone. It
        // passes ahead of queued writers.
        if (m_activeReaders == 1) {
            // The sole reader becomes the writer at once.
            m_activeReaders = 0;
            ++m_writers;
            found->second += kWrite;
            m_section.Unlock();
            return true;
        }
        if (!_UpgradeToWriterLockAndLeaveCS(timeout)) {
            return false;
        }
        // The iterator is still valid after the wait: the map never moves entries, and only a
        // release for this same thread erases this one.
        CZQXLock lock(&m_section, true);
        found->second += kWrite;
        return true;
    }
    if (m_writers == 0 && m_activeReaders == 0) {
        ++m_writers;
        m_threads[thread] = kWrite;
        m_section.Unlock();
        return true;
    }
    if (timeout == 0) {
        m_section.Unlock();
        return false;
    }
    if (_WriterWaitAndLeaveCSIfSuccess(timeout)) {
        m_section.Lock();
        m_threads[thread] = kWrite;
        m_section.Unlock();
        return true;
    }
    m_section.Unlock();
    return false;
}

void CZQXReaderWriterLock::ReleaseReaderLock(pthread_t thread) {
    m_section.Lock();
    const auto found = m_threads.find(thread);
    if (found != m_threads.end() && (found->second & kReadMask) != 0) {
        found->second -= 1;
        // Writes still held keep the count above zero, so ending a read inside a write leaves the
        // lock's state alone.
        if (found->second == 0) {
            m_threads.erase(found);
            _ReaderLeave();
        }
    }
    m_section.Unlock();
}

void CZQXReaderWriterLock::ReleaseWriterLock(pthread_t thread) {
    m_section.Lock();
    const auto found = m_threads.find(thread);
    if (found != m_threads.end() && (found->second & ~kReadMask) != 0) {
        found->second -= kWrite;
        if (found->second == 0) {
            m_threads.erase(found);
            _WriterRelease(false);
        } else if ((found->second & ~kReadMask) == 0) {
            // Only reads remain: an ordinary reader from now on.
            _WriterRelease(true);
        }
    }
    m_section.Unlock();
}

std::uint32_t CZQXReaderWriterLock::ThreadCount(pthread_t thread) const {
    CZQXLock lock(&m_section, true);
    const auto found = m_threads.find(thread);
    // Reads are in the bits of kReadMask, writes above them in steps of kWrite.
    return found == m_threads.end() ? 0 : found->second;
}

std::uint32_t CZQXReaderWriterLock::WriterCount() const {
    CZQXLock lock(&m_section, true);
    return m_writers;
}

std::uint32_t CZQXReaderWriterLock::ActiveReaderCount() const {
    CZQXLock lock(&m_section, true);
    return m_activeReaders;
}

std::uint32_t CZQXReaderWriterLock::WaitingReaderCount() const {
    CZQXLock lock(&m_section, true);
    return m_waitingReaders;
}
