#include "inputlib/ZQXSync.h"

#include <cerrno>
#include <ctime>

CZQXCriticalSection::CZQXCriticalSection() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CZQXCriticalSection::~CZQXCriticalSection() {
    pthread_mutex_destroy(&m_mutex);
}

void CZQXCriticalSection::Lock() const {
    pthread_mutex_lock(&m_mutex);
}

void CZQXCriticalSection::Unlock() const {
    pthread_mutex_unlock(&m_mutex);
}

CZQXLock::CZQXLock(CZQXCriticalSection const* section, bool lock) : m_section(section) {
    if (m_section != nullptr && lock) {
        Lock();
    }
}

CZQXLock::~CZQXLock() {
    while (m_count > 0) {
        Unlock();
    }
}

void CZQXLock::Lock() {
    if (m_section != nullptr) {
        m_section->Lock();
        ++m_count;
    }
}

void CZQXLock::Unlock() {
    if (m_section != nullptr && m_count > 0) {
        --m_count;
        m_section->Unlock();
    }
}

CZQXEvent::CZQXEvent(bool manualReset, bool initiallySignalled, bool outlivesWaiters)
    : m_manualReset(manualReset), m_signalled(initiallySignalled), m_signalAfterUnlock(outlivesWaiters) {
    // Deadlines on the monotonic clock: a change of the time of day neither
    // stretches nor cuts a wait.
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_condition, &attributes);
    pthread_condattr_destroy(&attributes);
    pthread_mutex_init(&m_mutex, nullptr);
}

CZQXEvent::~CZQXEvent() {
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

ZQXRESULT CZQXEvent::Wait(std::uint32_t timeout) {
    pthread_mutex_lock(&m_mutex);
    if (!m_signalled && timeout == ZQX_INFINITE) {
        while (!m_signalled) {
            pthread_cond_wait(&m_condition, &m_mutex);
        }
    } else if (!m_signalled) {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += static_cast<time_t>(timeout / 1000);
        deadline.tv_nsec += static_cast<long>(timeout % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
        while (!m_signalled) {
            if (pthread_cond_timedwait(&m_condition, &m_mutex, &deadline) == ETIMEDOUT && !m_signalled) {
                pthread_mutex_unlock(&m_mutex);
                return ZQX_E_TIMEOUT;
            }
        }
    }
    if (!m_manualReset) {
        // One waiter consumes one Set.
        m_signalled = false;
    }
    pthread_mutex_unlock(&m_mutex);
    return ZQX_S_OK;
}

bool CZQXEvent::Set() {
    pthread_mutex_lock(&m_mutex);
    m_signalled = true;
    if (m_signalAfterUnlock) {
        pthread_mutex_unlock(&m_mutex);
        return (m_manualReset ? pthread_cond_broadcast(&m_condition) : pthread_cond_signal(&m_condition)) == 0;
    }
    // A waiter may delete the event as soon as it sees the signal: the
    // condition is signalled while the mutex still keeps it waiting.
    const int result = m_manualReset ? pthread_cond_broadcast(&m_condition) : pthread_cond_signal(&m_condition);
    pthread_mutex_unlock(&m_mutex);
    return result == 0;
}

bool CZQXEvent::Reset() {
    pthread_mutex_lock(&m_mutex);
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
    return true;
}
