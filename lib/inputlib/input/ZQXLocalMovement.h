#pragma once

// Decides when untagged cursor movement counts as the local user's mouse
// input: only after more than 500 ms of movement without a pause of more
// than 300 ms, so a single jolt does not lock the technician out. Moves the
// system injected itself are recognised by their expected positions.

#include "inputlib/ZQXSync.h"

#include <atomic>
#include <cstdint>
#include <deque>

struct CZQXPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const CZQXPoint& other) const { return x == other.x && y == other.y; }
};

class CZQXLocalMovement {
public:
    // The oldest expected positions go beyond this many: while no local
    // movement comes, nothing else would ever shrink the list.
    static constexpr std::size_t kMaxExpectedPositions = 1024;

    // The cursor as it is now, the last local position.
    explicit CZQXLocalMovement(CZQXPoint cursor);

    // The target of an injected move (any thread).
    void ExpectPosition(CZQXPoint position);
    std::size_t ExpectedPositionCount() const;

    // Untagged movement, the cursor now where it is (the tap's thread).
    void OnUntaggedMovement(CZQXPoint cursor);

    // The millisecond tick of the last counted local movement, 0 for none.
    std::uint64_t LastLocalInputTime() const { return m_lastLocalInputTime.load(); }

private:
    bool TakeExpected(CZQXPoint cursor);

    CZQXPoint m_lastCursor;
    std::uint64_t m_lastEvaluatedMicros = 0;
    std::uint64_t m_burstStart;
    std::uint64_t m_burstLast;
    std::atomic<std::uint64_t> m_lastLocalInputTime{0};
    CZQXCriticalSection m_lock;
    std::deque<CZQXPoint> m_expected;
};
