/*
 * Fills a chat row's subviews from the message stored as the cell's object value. Loading the
 * resource connects the outlets and then sets up mouse tracking; each new value triggers a render,
 * and layout passes fit the text widths to the frame. The outlets are weak, so each use locks them
 * and skips a view that is gone. Rendering hides the time, and the mouse handlers toggle it
 * afterwards.
 */
#include "ui/ChatMessageCellView.h"

#include "macos/Formatters.h"
#include "macos/appkit/WindowResource.h"
#include "ui/Message.h"

#include <mutex>

namespace ui {

namespace {

// What the message and system texts leave free of the cell's width.
constexpr double kTextMargin = 80;
constexpr double kTimestampGap = 20;
constexpr double kBubbleCornerRadius = 4.0;
// Mouse entered and exited, always active.
constexpr unsigned long kTrackingOptions = 0x81;

}  // namespace

void ChatMessageCellView::registerViewKind() {
    static std::once_flag once;
    // Later calls do nothing, so callers need not track whether the kind is already registered.
    std::call_once(once, [] {
        macos::registerViewKind(kViewKind, [] { return std::make_shared<ChatMessageCellView>(); });
    });
}

void ChatMessageCellView::connectResource(macos::ResourceConnections& connections) {
    connections.outlet("chatAvatarImageView", _chatAvatarImageView);
    connections.outlet("messageView", _messageView);
    connections.outlet("systemMessageView", _systemMessageView);
    connections.outlet("nameField", _nameField);
    connections.outlet("fileTransferProgress", _fileTransferProgress);
    connections.outlet("timestamp", _timestamp);
}

void ChatMessageCellView::awakeFromResource() {
    setUpTrackingArea();
}

void ChatMessageCellView::setUpTrackingArea() {
    addTrackingArea(TrackingArea{0, 0, frameWidth(), frameHeight(), kTrackingOptions});
}

void ChatMessageCellView::setObjectValue(std::any value) {
    // The base class has to store the value first, because render() reads it back through
    // objectValue().
    macos::TableCellView::setObjectValue(std::move(value));
    render();
}

void ChatMessageCellView::render() {
    // The pointer form of any_cast yields null on a type mismatch instead of throwing. The match
    // is exact: a shared_ptr<const Message> would not be rendered.
    const auto* held = std::any_cast<std::shared_ptr<Message>>(&objectValue());
    if (held == nullptr || !*held) {
        return;
    }
    const Message& message = **held;
    const auto messageView = _messageView.lock();
    switch (message.type) {
        case Message::MessageType::own:
        case Message::MessageType::agent:
            if (messageView) {
                messageView->setWantsLayer(true);
                messageView->setCornerRadius(kBubbleCornerRadius);
                messageView->setStringValue(message.text);
            }
            break;
        case Message::MessageType::system:
            if (const auto systemView = _systemMessageView.lock()) {
                systemView->setBackgroundColor(macos::Color::clear());
                systemView->setStringValue(message.text);
            }
            break;
        case Message::MessageType::fileTransfer: {
            const auto progress = _fileTransferProgress.lock();
            const auto& info = message.fileSendProgressInfo;
            if (!info || !progress) {
                // Leaves the whole render, so the sender and time also keep their previous
                // contents.
                return;
            }
            if (messageView) {
                messageView->setBackgroundColor(macos::Color::clear());
                messageView->setStringValue(message.text);
            }
            progress->setMinValue(0.0);
            // The bar counts in bytes: with a fileSize of 2000 and 500 bytes sent it stands at a
            // quarter.
            progress->setMaxValue(static_cast<double>(info->fileSize));
            progress->setDoubleValue(static_cast<double>(info->bytesSent));
            break;
        }
    }
    if (const auto name = _nameField.lock()) {
        name->setStringValue(message.sender);
    }
    if (const auto time = _timestamp.lock()) {
        _timeFormatter.setTimeStyle(macos::DateFormatter::Style::Short);
        _timeFormatter.setDateStyle(macos::DateFormatter::Style::None);
        // The timestamp is in milliseconds and the formatter is given seconds; dividing by 1000.0
        // keeps the fraction, so 1500 becomes 1.5.
        time->setStringValue(_timeFormatter.stringFromDate(static_cast<double>(message.timestamp) / 1000.0));
        time->setHidden(true);
    }
}

void ChatMessageCellView::layout() {
    macos::TableCellView::layout();
    if (const auto messageView = _messageView.lock()) {
        messageView->setPreferredMaxLayoutWidth(frameWidth() - kTextMargin);
        // The text's height depends on where it wraps, so the size worked out for the old width
        // must be dropped.
        messageView->invalidateIntrinsicContentSize();
    }
    const auto systemView = _systemMessageView.lock();
    if (!systemView) {
        return;
    }
    if (const auto time = _timestamp.lock()) {
        // Room for the time is reserved even while it is hidden, so showing it does not need a new
        // wrap width. With a frame of 400 and a time 50 wide, the text gets 400 - 80 - 50 - 20 =
        // 250.
        systemView->setPreferredMaxLayoutWidth(frameWidth() - kTextMargin - time->intrinsicContentWidth() -
                                               kTimestampGap);
    } else {
        systemView->setPreferredMaxLayoutWidth(frameWidth() - kTextMargin);
    }
    systemView->invalidateIntrinsicContentSize();
}

void ChatMessageCellView::mouseEntered() {
    if (const auto time = _timestamp.lock()) {
        time->setHidden(false);
    }
}

void ChatMessageCellView::mouseExited() {
    if (const auto time = _timestamp.lock()) {
        time->setHidden(true);
    }
}

}  // namespace ui
