#pragma once

#include "macos/appkit/Alert.h"
#include "macos/appkit/Timer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// What the main windows' sheets have in common: an alert with the
// application's icon in the critical style, and the count-down on a button
// that answers a permission sheet by itself. Main thread only.

// The buttons in order; an empty informative text shows none.
std::shared_ptr<macos::Alert> makeCriticalAlert(const std::string& messageText, const std::string& informativeText,
                                                const std::vector<std::string>& buttonTitles);

// What a count-down's timer carries: the button, the count it shows next,
// the button's title before the count-down and the alert.
struct CountDownRecord {
    std::shared_ptr<macos::Button> button;
    int countDownFrom = 0;
    std::string buttonTitle;
    std::shared_ptr<macos::Alert> alert;
};

// A repeating timer of one second on the application run loop, with the
// record as its user info; every tick goes to `tick`.
std::shared_ptr<macos::Timer> scheduleCountDown(const std::shared_ptr<macos::Button>& button, int countDownFrom,
                                                const std::shared_ptr<macos::Alert>& alert,
                                                std::function<void(macos::Timer& timer)> tick);

// One tick: the button shows "<title> (<count>)"; the tick that shows
// `lastCount` ends the alert's sheet as aborted (through `endSheet`) and
// stops the timer; the count goes down by one. A timer without a whole
// record does nothing.
void countDownTick(macos::Timer& timer, int lastCount, const std::function<void(macos::Alert& alert)>& endSheet);

}  // namespace ui
