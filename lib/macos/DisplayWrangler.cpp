/*
 * Keeps a scripted state behind one mutex: the setters choose the answers, each request is logged,
 * and readers get a copy of the log.
 */
#include "macos/DisplayWrangler.h"

namespace macos {

bool DisplayWrangler::entryPresent() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _entryPresent;
}

int DisplayWrangler::setRequestIdle(bool idle) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Logged whatever the scripted result is, so a failing request shows up too; the entry flag is
    // not consulted here.
    _requests.push_back(idle);
    return _result;
}

std::vector<bool> DisplayWrangler::requests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

void DisplayWrangler::setEntryPresent(bool present) {
    std::lock_guard<std::mutex> lock(_mutex);
    _entryPresent = present;
}

void DisplayWrangler::setResult(int result) {
    std::lock_guard<std::mutex> lock(_mutex);
    _result = result;
}

void DisplayWrangler::reset() {
    std::lock_guard<std::mutex> lock(_mutex);
    _entryPresent = true;
    _result = 0;
    _requests.clear();
}

DisplayWrangler& displayWrangler() {
    static DisplayWrangler wrangler;
    return wrangler;
}

}  // namespace macos
