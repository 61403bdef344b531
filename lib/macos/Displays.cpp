/*
 * Holds one process-wide display configuration behind a mutex. The queries work on a copy taken by
 * displayConfiguration, so no lock is held while they search or fill their output, and two queries
 * in a row may see different configurations.
 */
#include "macos/Displays.h"

#include "macos/NotificationCenter.h"

#include <algorithm>
#include <mutex>

namespace macos {

namespace {

struct DisplayState {
    std::mutex mutex;
    DisplayConfiguration configuration{{Display{1, PointRect{0, 0, 1920, 1080}, 0x610, 0xa050, 0x5100}},
                                       1,
                                       {DisplayService{0x610, 0xa050, 0x5100, {{"en_US", "Quillon Display"}}}}};
};

DisplayState& state() {
    static DisplayState displays;
    return displays;
}

}  // namespace

DisplayConfiguration displayConfiguration() {
    auto& displays = state();
    std::lock_guard<std::mutex> lock(displays.mutex);
    return displays.configuration;
}

void setDisplayConfiguration(const DisplayConfiguration& configuration) {
    DisplayConfiguration ordered = configuration;
    // Stable, so the other displays keep their order: ids 1, 2, 3 with main 3 become 3, 1, 2. A
    // main id that matches none leaves the order as it was.
    std::stable_partition(ordered.displays.begin(), ordered.displays.end(),
                          [&](const Display& display) { return display.id == configuration.mainDisplay; });
    auto& displays = state();
    std::lock_guard<std::mutex> lock(displays.mutex);
    displays.configuration = std::move(ordered);
}

int activeDisplayList(std::vector<DisplayId>& displays) {
    const DisplayConfiguration configuration = displayConfiguration();
    // On an error the caller's list keeps its former content.
    if (configuration.listError != 0) {
        return configuration.listError;
    }
    displays.clear();
    for (const auto& display : configuration.displays) {
        displays.push_back(display.id);
    }
    return 0;
}

PointRect displayBounds(DisplayId display) { return displayIdentity(display).bounds; }

DisplayId mainDisplayId() { return displayConfiguration().mainDisplay; }

Display displayIdentity(DisplayId display) {
    // Binding the loop to a member of the returned copy keeps that copy alive until the loop ends.
    for (const auto& known : displayConfiguration().displays) {
        if (known.id == display) {
            return known;
        }
    }
    // Carries the asked id, so only the zeros and the empty bounds tell that nothing matched.
    return Display{display, PointRect{}, 0, 0, 0};
}

bool displayServices(std::vector<DisplayService>& services) {
    const DisplayConfiguration configuration = displayConfiguration();
    if (configuration.servicesFail) {
        return false;
    }
    services = configuration.services;
    return true;
}

void postScreenParametersChanged() {
    // No display lock is held during the post, so an observer may query the displays.
    Notification notification;
    notification.name = kApplicationDidChangeScreenParametersNotification;
    defaultNotificationCenter().post(notification);
}

}  // namespace macos
