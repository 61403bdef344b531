#pragma once

#include "common/filetransfer/FileTransferProgressInfo.h"

#include <functional>
#include <memory>
#include <string>

class IQtNetworkPlugin;

namespace quillon::service {

// The HTTP side of the file manager's transfers: the bytes of a local file
// sent as the body of a PUT, and the body of a GET written into a local file.
// The outcome comes as tasks on the main thread, progress on the HTTP
// layer's own thread.
class IFileTransfers {
public:
    struct Handlers {
        // The name of the failure ("InternalServerError"), before
        // onFinished(false).
        std::function<void(const std::string& error)> onError;
        std::function<void(bool succeeded)> onFinished;
        std::function<void(const common::FileTransferProgressInfo& progress)> onProgress;
    };

    // One running transfer. Once it is gone none of its handlers runs; a
    // transfer still under way is abandoned.
    class Transfer {
    public:
        virtual ~Transfer() = default;
    };

    // Over the Qt platform adapter's HTTP queries; the platform outlives the
    // transfers.
    static std::unique_ptr<IFileTransfers> create(const IQtNetworkPlugin& platform);

    virtual ~IFileTransfers() = default;

    virtual std::unique_ptr<Transfer> upload(const std::string& url, const std::string& path, Handlers handlers) = 0;
    // The file appears whole at the path, replacing one of that name, and
    // only when the transfer succeeded.
    virtual std::unique_ptr<Transfer> download(const std::string& url, const std::string& path,
                                               Handlers handlers) = 0;
};

}  // namespace quillon::service
