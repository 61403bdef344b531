#pragma once

#include "backendconnection/IDownloader.h"
#include "qtplatform/AdapterObjectPtr.h"
#include "qtplatform/IHttpQuery.h"

#include <map>
#include <memory>
#include <string>

namespace common {

// The downloader over the adapter's HTTP queries. The whole answer is held in
// memory, then written; a file that cannot be written whole is removed and
// the download reported failed (not tried again). Only the last path
// component of the server's file name is used, so nothing is written outside
// the folder.
class Downloader final : public IDownloader {
public:
    Downloader(const IQtNetworkPlugin& platform, std::unique_ptr<ITaskQueue> taskQueue,
               std::unique_ptr<ILogger> logger);
    // Pending downloads end without their callbacks.
    ~Downloader() override;
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    void download(const std::string& url, const boost::filesystem::path& folder, DownloadCallback callback,
                  unsigned int tryCount) override;
    void removeTempFolder() override;
    void get(const std::string& url, GetCallback callback) override;

    // The value of the "User-Agent" header of every request.
    static constexpr const char* kUserAgent = "Mac OS X 10_13_6";

private:
    using Query = AdapterObjectPtr<IHttpQuery>;
    struct Download {
        std::string url;
        boost::filesystem::path folder;
        DownloadCallback callback;
        unsigned int tryCount = 0;
    };

    Query createGet(const std::string& url) const;
    // Keeps the query until its finished handler has run, and starts it.
    void execute(int id, Query query);
    // The query of the id, out of the map; empty when it is not there.
    Query take(int id);
    void attempt(const Download& download);
    void onAttemptFailed(const Download& download, IHttpQuery::Error error);
    void onAttemptSucceeded(const Download& download, const IHttpQuery& query);
    // The file the answer names in the folder; empty when there is no usable
    // name.
    boost::filesystem::path targetOf(const Download& download, const IHttpQuery& query) const;

    std::unique_ptr<ITaskQueue> _taskQueue;
    std::unique_ptr<ILogger> _logger;
    boost::filesystem::path _tempFolder;
    const IQtNetworkPlugin& _platform;
    std::map<int, Query> _queries;
    int _nextQueryId = 0;
    std::string _osVersion;
};

}  // namespace common
