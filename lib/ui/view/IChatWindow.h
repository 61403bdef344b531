#pragma once

#include <functional>
#include <string>

namespace quillon::ui {

class IMessageContainer;

// The chat window as the logic sees it: its connection state and what the
// user sends. Texts are UTF-8. Main thread only.
class IChatWindow {
public:
    virtual ~IChatWindow() = default;

    virtual IMessageContainer* getMessageContainer() = 0;
    virtual void showWindow() = 0;
    virtual void reconnecting() = 0;
    virtual void connected() = 0;
    virtual void setSendMessageHandler(std::function<void(std::string text)>&& handler) = 0;
    virtual void setFileSendRequestHandler(std::function<void(const std::string& path)>&& handler) = 0;
    virtual void setPauseSessionHandler(std::function<void(bool paused)>&& handler) = 0;
};

}  // namespace quillon::ui
