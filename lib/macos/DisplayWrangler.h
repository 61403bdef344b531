#pragma once

#include <mutex>
#include <vector>

namespace macos {

// The display wrangler of the IOKit registry
// ("IOService:/IOResources/IODisplayWrangler"): setting its property
// "IORequestIdle" to false wakes a sleeping display. Nothing sleeps on the
// emulated machine, so the stand-in records each request; tests script a
// missing entry or a failing result.
class DisplayWrangler {
public:
    // Whether IORegistryEntryFromPath finds the entry.
    bool entryPresent() const;
    // Sets "IORequestIdle": the IOKit result, 0 (KERN_SUCCESS) when it took.
    int setRequestIdle(bool idle);

    // Every value set, in order.
    std::vector<bool> requests() const;
    void setEntryPresent(bool present);
    void setResult(int result);
    // Present, succeeding, no request made.
    void reset();

private:
    mutable std::mutex _mutex;
    bool _entryPresent = true;
    int _result = 0;
    std::vector<bool> _requests;
};

DisplayWrangler& displayWrangler();

}  // namespace macos
