#pragma once

#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "ui/clipboard/IClipboard.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace quillon::ui {

// Watches the general pasteboard with a poll every 100 ms on its queue (one
// task for its whole life, pushed when synchronisation is first turned on)
// and compares the change count: only a moved count costs a read of the
// text. What it writes itself, and what was on the board when
// synchronisation was turned on, counts as seen.
class Clipboard final : public IClipboard {
public:
    explicit Clipboard(std::unique_ptr<common::ITaskQueue> taskQueue);
    ~Clipboard() override;

    void setTextToClipboard(const std::string& text) override;
    std::string getTextFromClipboard() const override;
    void enableClipboardSync(bool enable) override;
    std::int64_t getSequenceNumber() const override;

private:
    void poll(bool& reschedule);
    // Clears the board, puts the text on it and takes the new count as seen.
    void writeToPasteboard(const std::string& text);

    std::int64_t _lastChangeCount = 0;
    bool _syncEnabled = false;
    std::recursive_mutex _mutex;
    std::unique_ptr<common::ILogger> _logger;
    std::unique_ptr<common::ITaskQueue> _taskQueue;
    common::ITaskQueue::Task _pollTask;
};

}  // namespace quillon::ui
