/*
 * Tells the local user's mouse movement apart from the echo of injected moves. Injecting code
 * leaves target positions through ExpectPosition, and OnUntaggedMovement drops movement that
 * matches one. What remains must form a long enough burst before its tick is published for
 * LastLocalInputTime. The lock covers only the list of positions.
 */
#include "inputlib/input/ZQXLocalMovement.h"

#include "inputlib/ZQXRuntime.h"

#include <cstdlib>

namespace {

constexpr std::uint64_t kEvaluationIntervalMicros = 100000;
constexpr std::uint64_t kBurstPauseMs = 300;
constexpr std::uint64_t kBurstLengthMs = 500;

}  // namespace

CZQXLocalMovement::CZQXLocalMovement(CZQXPoint cursor)
    : m_lastCursor(cursor), m_burstStart(ZQXTick64()), m_burstLast(m_burstStart) {}

void CZQXLocalMovement::ExpectPosition(CZQXPoint position) {
    CZQXLock lock(&m_lock, true);
    m_expected.push_back(position);
    while (m_expected.size() > kMaxExpectedPositions) {
        m_expected.pop_front();
    }
}

std::size_t CZQXLocalMovement::ExpectedPositionCount() const {
    CZQXLock lock(&m_lock, true);
    return m_expected.size();
}

bool CZQXLocalMovement::TakeExpected(CZQXPoint cursor) {
    CZQXLock lock(&m_lock, true);
    // Positions that do not match are dropped on the way, as older moves; with 5,5 and 9,9 queued,
    // a cursor at 10,9 uses up both and matches the second.
    while (!m_expected.empty()) {
        const CZQXPoint expected = m_expected.front();
        m_expected.pop_front();
        if (std::abs(expected.x - cursor.x) <= 1 && std::abs(expected.y - cursor.y) <= 1) {
            return true;
        }
    }
    return false;
}

void CZQXLocalMovement::OnUntaggedMovement(CZQXPoint cursor) {
    if (cursor == m_lastCursor) {
        return;
    }
    m_lastCursor = cursor;
    const std::uint64_t micros = ZQXUptimeMicroseconds();
    if (micros - m_lastEvaluatedMicros <= kEvaluationIntervalMicros) {
        return;
    }
    m_lastEvaluatedMicros = micros;
    if (TakeExpected(cursor)) {
        return;
    }
    // Evaluations at 1000, 1200, 1400 and 1501 ms count at 1501, since 501 exceeds 500; the burst
    // then starts over.
    const std::uint64_t now = ZQXTick64();
    if (m_burstStart == 0) {
        m_burstStart = m_burstLast = now;
        return;
    }
    if (now - m_burstLast > kBurstPauseMs) {
        m_burstStart = m_burstLast = 0;
        return;
    }
    m_burstLast = now;
    if (now - m_burstStart <= kBurstLengthMs) {
        return;
    }
    m_burstStart = m_burstLast = 0;
    m_lastLocalInputTime = now;
}
