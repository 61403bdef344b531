#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace macos {

// What the process asked of the system about itself: activities that keep
// the machine and the display awake (NSProcessInfo's beginActivity), and
// becoming a foreground application with a menu bar (TransformProcessType).
// The stand-in keeps the requests, so tests and dumps can tell what the
// system was asked for; nothing here sleeps or has a Dock.

// beginActivityWithOptions:reason:'s options.
inline constexpr std::uint64_t kActivityIdleDisplaySleepDisabled = 1ULL << 40;
inline constexpr std::uint64_t kActivityUserInitiated = 0x00FFFFFFULL;

struct ProcessActivity {
    std::uint64_t options = 0;
    std::string reason;
};

// The token of an activity in progress; it lasts until endActivity.
using ActivityToken = std::shared_ptr<const ProcessActivity>;
ActivityToken beginActivity(std::uint64_t options, const std::string& reason);
// A token that ended already, or null, does nothing.
void endActivity(const ActivityToken& token);
// The activities in progress, oldest first.
std::vector<ProcessActivity> activitiesInProgress();

enum class ProcessType { Background, ForegroundApplication };
void transformProcessType(ProcessType type);
ProcessType processType();

// Back to a process that asked for nothing (tests).
void resetProcessInfo();

}  // namespace macos
