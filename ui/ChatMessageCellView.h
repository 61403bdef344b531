#pragma once

#include "macos/Formatters.h"
#include "macos/appkit/ProgressIndicator.h"
#include "macos/appkit/TableView.h"

#include <memory>

namespace ui {

// The cell that shows one row of the chat window's list, made only from the
// window's resource (kind "chatMessageCell"): the text, the sender, the
// file's progress, and the row's time while the mouse is over it.
class ChatMessageCellView final : public macos::TableCellView {
public:
    static constexpr const char* kViewKind = "chatMessageCell";
    // Makes the kind known to window resources; once is enough.
    static void registerViewKind();

    // Renders a Message (held as std::shared_ptr<Message>); anything else is
    // only kept.
    void setObjectValue(std::any value) override;
    void layout() override;
    void mouseEntered() override;
    void mouseExited() override;

    std::shared_ptr<macos::ImageView> chatAvatarImageView() const { return _chatAvatarImageView.lock(); }
    std::shared_ptr<macos::TextField> messageView() const { return _messageView.lock(); }
    std::shared_ptr<macos::TextField> systemMessageView() const { return _systemMessageView.lock(); }
    std::shared_ptr<macos::TextField> nameField() const { return _nameField.lock(); }
    std::shared_ptr<macos::ProgressIndicator> fileTransferProgress() const { return _fileTransferProgress.lock(); }
    std::shared_ptr<macos::TextField> timestamp() const { return _timestamp.lock(); }

protected:
    void connectResource(macos::ResourceConnections& connections) override;
    void awakeFromResource() override;

private:
    void render();
    void setUpTrackingArea();

    std::weak_ptr<macos::ImageView> _chatAvatarImageView;
    std::weak_ptr<macos::TextField> _messageView;
    std::weak_ptr<macos::TextField> _systemMessageView;
    std::weak_ptr<macos::TextField> _nameField;
    std::weak_ptr<macos::ProgressIndicator> _fileTransferProgress;
    std::weak_ptr<macos::TextField> _timestamp;
    // In the locale of the cell's making.
    macos::DateFormatter _timeFormatter;
};

}  // namespace ui
