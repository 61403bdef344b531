/*
 * Supplies the critical alert and the button count-down as free functions that keep no state of
 * their own. scheduleCountDown puts a shared record into the timer, and the caller's tick function
 * is expected to hand that timer to countDownTick, which updates the title and, at the last count,
 * calls back to end the sheet.
 */
#include "ui/SheetAlerts.h"

#include <chrono>

namespace ui {

namespace {
constexpr std::chrono::milliseconds kCountDownInterval{1000};
}  // namespace

std::shared_ptr<macos::Alert> makeCriticalAlert(const std::string& messageText, const std::string& informativeText,
                                                const std::vector<std::string>& buttonTitles) {
    auto alert = macos::Alert::create();
    alert->setIcon(macos::kImageNameApplicationIcon);
    alert->setAlertStyle(macos::Alert::Style::Critical);
    alert->setMessageText(messageText);
    alert->setInformativeText(informativeText);
    for (const std::string& title : buttonTitles) {
        alert->addButtonWithTitle(title);
    }
    return alert;
}

// The title is read before the first tick changes it, and each later title is built from that
// copy. The first tick comes one interval after this call.
std::shared_ptr<macos::Timer> scheduleCountDown(const std::shared_ptr<macos::Button>& button, int countDownFrom,
                                                const std::shared_ptr<macos::Alert>& alert,
                                                std::function<void(macos::Timer& timer)> tick) {
    auto record = std::make_shared<CountDownRecord>();
    record->button = button;
    record->countDownFrom = countDownFrom;
    record->buttonTitle = button ? button->title() : std::string();
    record->alert = alert;
    return macos::Timer::scheduledTimer(kCountDownInterval, true, record, std::move(tick));
}

void countDownTick(macos::Timer& timer, int lastCount, const std::function<void(macos::Alert& alert)>& endSheet) {
    // Only a shared_ptr to this namespace's CountDownRecord matches; user info of another type
    // gives null.
    const auto* carried = std::any_cast<std::shared_ptr<CountDownRecord>>(&timer.userInfo());
    if (carried == nullptr || !*carried || !(*carried)->button || !(*carried)->alert) {
        return;
    }
    CountDownRecord& record = **carried;
    record.button->setTitle(record.buttonTitle + " (" + std::to_string(record.countDownFrom) + ")");
    // Compared before the decrement, so the last count is still shown: from 2 with lastCount 0,
    // the ticks show 2, 1 and 0, and the third ends the sheet.
    if (record.countDownFrom == lastCount) {
        // Kept through the end: the sheet's completion may drop the alert.
        const std::shared_ptr<macos::Alert> alert = record.alert;
        endSheet(*alert);
        timer.invalidate();
    }
    record.countDownFrom -= 1;
}

}  // namespace ui
