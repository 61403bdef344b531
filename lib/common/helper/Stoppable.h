#pragma once

#include <atomic>

namespace common {

// A one-shot stop flag. A class that overrides stop() does its own work and
// then sets the flag with markStopped(), so only the first stop reports true.
class Stoppable {
public:
    Stoppable() = default;
    Stoppable(const Stoppable&) = delete;
    Stoppable& operator=(const Stoppable&) = delete;
    virtual ~Stoppable() = default;

    // True only for the call that stopped it.
    virtual bool stop() { return markStopped(); }
    virtual bool isStopped() const { return _stopped.load(); }

protected:
    // Sets the flag; true when it was not set before.
    bool markStopped() { return !_stopped.exchange(true); }

private:
    std::atomic<bool> _stopped{false};
};

}  // namespace common
