/*
 * Carries text between the general pasteboard and the delegate by comparing change counts. Turning
 * synchronisation on records the current count and starts the poll task, which hands newly copied
 * text to the delegate. Each write of its own records the count it caused, so the poll does not
 * report that text back. The recursive mutex lets a delegate called from within a poll set text on
 * the same thread without a deadlock.
 */
#include "ui/clipboard/Clipboard.h"

#include "macos/Pasteboard.h"

namespace quillon::ui {

namespace {

constexpr std::int64_t kPollIntervalMs = 100;

const char* flagText(bool flag) {
    return flag ? "true" : "false";
}

}  // namespace

Clipboard::Clipboard(std::unique_ptr<common::ITaskQueue> taskQueue)
    : _logger(common::ILogger::create("Clipboard")), _taskQueue(std::move(taskQueue)) {
    _logger->info("Clipboard handler created.");
    _pollTask = [this](bool& reschedule, common::ITaskQueue::TaskId) { poll(reschedule); };
}

Clipboard::~Clipboard() {
    _logger->info("Destoy Clipboard handler.");
    // The poll task holds a plain this pointer and reschedules itself without end, so the queue is
    // finished before the members go. If synchronisation was never turned on, there is no task to
    // finish.
    if (_taskQueue->hasTask()) {
        _taskQueue->finish([](bool&, common::ITaskQueue::TaskId) {}, false);
    }
}

void Clipboard::setTextToClipboard(const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (_syncEnabled) {
        writeToPasteboard(text);
    }
}

std::string Clipboard::getTextFromClipboard() const {
    return macos::generalPasteboard().stringForType(macos::kPasteboardTypeString).value_or(std::string());
}

std::int64_t Clipboard::getSequenceNumber() const {
    return macos::generalPasteboard().changeCount();
}

void Clipboard::enableClipboardSync(bool enable) {
    const bool previous = _syncEnabled;
    _syncEnabled = enable;
    // Taking the present count as seen keeps text copied before this moment from being reported:
    // with the count at 7, only 8 or later triggers a read.
    _lastChangeCount = getSequenceNumber();
    _logger->debug("Clipboard sync state changed. Prev State%s Actual State: %s", flagText(previous),
                   flagText(enable));
    if (enable) {
        if (!_taskQueue->hasTask()) {
            _logger->debug("Clipboard sync turned on. Add repeating task.");
            _taskQueue->push(_pollTask, kPollIntervalMs, common::ITaskQueue::TaskPriority::Normal);
        }
    } else if (previous) {
        _logger->debug("Clipboard sync turned off. Set clipboard empty.");
        // What the technician shared does not stay behind on the user's board.
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        writeToPasteboard(std::string());
    }
}

void Clipboard::poll(bool& reschedule) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_syncEnabled) {
        // The task idles on while synchronisation is off, so turning it on again finds hasTask()
        // true and pushes no second poll.
        reschedule = true;
        return;
    }
    // The count before the text: a copy made after the count was read moves
    // it again, so the next poll sends that copy too.
    const std::int64_t count = getSequenceNumber();
    if (count != _lastChangeCount) {
        _logger->debug("Text changed on clipboard.");
        const std::string text = getTextFromClipboard();
        if (hasDelegate() && !text.empty()) {
            getDelegate()->onClipboardTextChanged(text);
        }
        // Recorded even when the text was empty or no delegate was set, so the same change is not
        // read again at every poll.
        _lastChangeCount = count;
    }
    reschedule = true;
}

void Clipboard::writeToPasteboard(const std::string& text) {
    macos::IPasteboard& board = macos::generalPasteboard();
    board.clearContents();
    board.setString(text, macos::kPasteboardTypeString);
    _lastChangeCount = board.changeCount();
}

}  // namespace quillon::ui
