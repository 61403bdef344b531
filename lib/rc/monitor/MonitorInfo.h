#pragma once

#include "rc/monitor/Monitor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

// The displays the screen capturer reports and the one it shares, as the
// console learns them from the data-channel message MonitorList.
class MonitorInfo {
public:
    // Appends a copy; a monitor with the id kNone is refused.
    bool addMonitorInfo(const Monitor& monitor);

    const std::vector<Monitor>& monitors() const { return _monitors; }
    std::uint32_t selectedMonitorId() const { return _selectedMonitorId; }
    void setSelectedMonitorId(std::uint32_t id) { _selectedMonitorId = id; }

    // The data-channel message (Base64 text of its buffer).
    std::string getAsFlatBufferBase64String() const;

private:
    std::vector<Monitor> _monitors;
    std::uint32_t _selectedMonitorId = Monitor::kNone;
};

}  // namespace rc
