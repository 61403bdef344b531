#pragma once

#include "common/logging/ILogger.h"
#include "common/scheduler/ITaskQueue.h"
#include "network/http/HTTPStatusCode.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <memory>
#include <string>

class IQtNetworkPlugin;

namespace common {

// Fetches files and small texts over the Qt platform adapter's HTTP queries,
// on the main thread.
class IDownloader {
public:
    // With true, the path of the complete file written.
    using DownloadCallback = std::function<void(bool success, const boost::filesystem::path& file)>;
    // 200 and the body, or 1 and an empty text when the request failed.
    using GetCallback = std::function<void(const network::HTTPStatusCode& status, const std::string& body)>;

    // The downloader runs its attempts and retry pauses on the queue; the
    // platform outlives it.
    static std::unique_ptr<IDownloader> create(const IQtNetworkPlugin& platform, std::unique_ptr<ITaskQueue> taskQueue,
                                               std::unique_ptr<ILogger> logger);

    virtual ~IDownloader() = default;

    // A GET of the URL written into the folder under the name the answer's
    // Content-Disposition gives; a failed request is tried again 2 s later
    // while the try count is below 5 (callers start with 0: six attempts at
    // most). The callback is called once, unless the downloader goes first.
    virtual void download(const std::string& url, const boost::filesystem::path& folder, DownloadCallback callback,
                          unsigned int tryCount) = 0;
    // Removes the folder of the last download that was given up, when it is
    // a file or an empty folder.
    virtual void removeTempFolder() = 0;
    // One GET, started at once.
    virtual void get(const std::string& url, GetCallback callback) = 0;
};

}  // namespace common
