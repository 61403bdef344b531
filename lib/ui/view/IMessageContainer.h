#pragma once

#include "common/session/SystemMessage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillon::ui {

// The chat window's message list as the logic fills it. Texts are UTF-8,
// timestamps milliseconds since the epoch. Main thread only.
class IMessageContainer {
public:
    virtual ~IMessageContainer() = default;

    virtual void addMessage(const std::string& sender, const std::string& message, bool own,
                            std::int64_t timestamp) = 0;
    virtual void addSystemMessage(common::SystemMessageType type, common::SystemMessage message,
                                  std::int64_t timestamp, const std::vector<std::string>& args) = 0;
    // Of the file's sender, name and path, and its time and size, only the
    // path and the time reach the window.
    virtual void addFile(const std::string& sender, const std::string& name, const std::string& path,
                         std::int64_t timestamp, std::int64_t size) = 0;
    virtual void updateFileProgress(const std::string& path, std::int64_t bytesSent) = 0;
    virtual void fileTransferFinished(const std::string& path) = 0;
    virtual void fileTransferFailed(const std::string& path) = 0;
    virtual void fileTransferCancelled(const std::string& guid, const std::string& cancelledBy) = 0;
    virtual void setCancelFileSendHandler(std::function<void(std::string guid)>&& handler) = 0;
    virtual void setDownloadFileHandler(std::function<void(std::string guid, std::string path)>&& handler) = 0;
};

}  // namespace quillon::ui
