/*
 * Fetches URLs over HTTP GET, either handing the body back as text or writing it to a file in a
 * given folder. A download runs as a queue task that creates a query, parks it in a map under a
 * fresh id and starts it; the finished handler takes it out again and, on success, the answer is
 * named from its header and written. A failed attempt goes back through the queue after a pause
 * until the try count reaches its limit. Plain gets skip the queue and are not retried, but share
 * the map and the id counter.
 */
#include "backendconnection/Downloader.h"

#include "backendconnection/DownloadFileName.h"
#include "common/platform/SystemInformation.h"
#include "common/util/Utf.h"
#include "qtplatform/IQtNetworkPlugin.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <utility>

namespace common {

namespace {

// The limit is compared with the caller's starting count: from 1, the tries are numbered 1 to 5
// with four pauses between them, 8 seconds of waiting in all.
constexpr unsigned int kLastTry = 5;
constexpr std::int64_t kRetryPauseMs = 2000;

// False, with nothing left behind, unless the file holds every byte: a full
// disk shows in the write, the flush or the close.
bool writeWholeFile(const boost::filesystem::path& path, const std::string& content) {
    // Truncation discards an existing file of the same name, so a later write failure leaves
    // neither the old content nor the new.
    std::ofstream file(path.string(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        return false;
    }
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    const bool written = static_cast<bool>(file);
    file.flush();
    const bool flushed = written && static_cast<bool>(file);
    file.close();
    if (flushed && !file.fail()) {
        return true;
    }
    // Removal comes after the close, and its own failure is swallowed since the result is false
    // either way.
    boost::system::error_code ignored;
    boost::filesystem::remove(path, ignored);
    return false;
}

}  // namespace

std::unique_ptr<IDownloader> IDownloader::create(const IQtNetworkPlugin& platform,
                                                 std::unique_ptr<ITaskQueue> taskQueue,
                                                 std::unique_ptr<ILogger> logger) {
    return std::make_unique<Downloader>(platform, std::move(taskQueue), std::move(logger));
}

// The platform is kept by reference and used for each new query, so it must outlive the
// downloader.
Downloader::Downloader(const IQtNetworkPlugin& platform, std::unique_ptr<ITaskQueue> taskQueue,
                       std::unique_ptr<ILogger> logger)
    : _taskQueue(std::move(taskQueue)),
      _logger(std::move(logger)),
      _platform(platform),
      _osVersion(util::toString(platform::SystemInformation().GetOSName())) {}

Downloader::~Downloader() {
    // The queue ends before the queries are cleared, because its tasks capture this and add to the
    // map.
    _taskQueue->finish([](bool&, ITaskQueue::TaskId) {}, true);
    // Their deleter clears the handlers: no callback follows.
    _queries.clear();
}

void Downloader::download(const std::string& url, const boost::filesystem::path& folder, DownloadCallback callback,
                          unsigned int tryCount) {
    // An empty folder is reported at once, inside this call and without a retry; other outcomes
    // arrive later through the queue and the query's handlers.
    if (folder.empty()) {
        _logger->warning("Could not download file, because path is empty.");
        callback(false, folder);
        return;
    }
    _logger->info("download started from: %s with UserAgent: %s", url.c_str(), _osVersion.c_str());
    _taskQueue->push([this, download = Download{url, folder, std::move(callback), tryCount}](
                         bool&, ITaskQueue::TaskId) { attempt(download); },
                     0, ITaskQueue::TaskPriority::Normal);
}

void Downloader::removeTempFolder() {
    boost::system::error_code ignored;
    // Removes a folder only when it is empty, and errors are ignored. The path is set only once a
    // download has used up its tries, and a later such failure replaces it.
    boost::filesystem::remove(_tempFolder, ignored);
}

void Downloader::get(const std::string& url, GetCallback callback) {
    _logger->info("GET from: %s", url.c_str());
    const int id = _nextQueryId++;
    Query query = createGet(url);
    // Both handlers need the one callback, so they share it: the error handler answers with status
    // 1 and an empty body, the finished handler only on success.
    auto answer = std::make_shared<GetCallback>(std::move(callback));
    query->setErrorHandler([answer](IHttpQuery::Error) { (*answer)(network::HTTPStatusCode(1), std::string()); });
    query->setFinishedHandler([this, answer, id](bool succeeded) {
        // Taken whatever the result, so a failed query leaves the map too.
        const Query done = take(id);
        if (succeeded && done) {
            (*answer)(network::HTTPStatusCode(200), done->getStringResponse());
        }
    });
    execute(id, std::move(query));
}

Downloader::Query Downloader::createGet(const std::string& url) const {
    Query query = _platform.createQuery();
    query->setOperation(IHttpQuery::Get);
    query->setRawHeader("User-Agent", kUserAgent);
    query->setUrl(url);
    return query;
}

void Downloader::execute(int id, Query query) {
    // The reference is taken before the move empties the pointer. The query is stored before it
    // starts, so its finished handler can find it by id.
    IHttpQuery& started = *query;
    _queries.emplace(id, std::move(query));
    started.execute();
}

Downloader::Query Downloader::take(int id) {
    const auto found = _queries.find(id);
    if (found == _queries.end()) {
        return Query();
    }
    Query query = std::move(found->second);
    _queries.erase(found);
    return query;
}

void Downloader::attempt(const Download& download) {
    const int id = _nextQueryId++;
    Query query = createGet(download.url);
    query->setErrorHandler([this, download](IHttpQuery::Error error) { onAttemptFailed(download, error); });
    query->setFinishedHandler([this, download, id](bool succeeded) {
        // Out of the map first: the callback may end the downloader.
        const Query done = take(id);
        if (succeeded && done) {
            onAttemptSucceeded(download, *done);
        }
    });
    execute(id, std::move(query));
}

void Downloader::onAttemptFailed(const Download& download, IHttpQuery::Error error) {
    _logger->error("Download failed from: %s with Error Code: %s", download.url.c_str(), toString(error).c_str());
    // The query that failed is still in the map here; its finished handler removes it. The retry
    // is a new download with its own id and the count raised by one.
    if (download.tryCount < kLastTry) {
        _logger->error("Try to download again from: %s, try count: %d", download.url.c_str(),
                       static_cast<int>(download.tryCount));
        _taskQueue->push(
            [this, download](bool&, ITaskQueue::TaskId) {
                this->download(download.url, download.folder, download.callback, download.tryCount + 1);
            },
            kRetryPauseMs, ITaskQueue::TaskPriority::Normal);
        return;
    }
    _tempFolder = download.folder;
    download.callback(false, boost::filesystem::path());
}

boost::filesystem::path Downloader::targetOf(const Download& download, const IHttpQuery& query) const {
    // With folder /tmp/x, a header of "attachment; filename=a.bin" gives /tmp/x/a.bin, while
    // "filename=b/a.bin" is refused and gives an empty path.
    const std::optional<std::string> serverName = filenameParameter(query.getHeader("Content-Disposition"));
    if (!serverName) {
        _logger->error("Cannot find filename in request header");
        return boost::filesystem::path();
    }
    const std::string name = safeFileName(*serverName);
    if (name.empty()) {
        _logger->error("The file name in the response header is not the name of a file in the folder");
        return boost::filesystem::path();
    }
    return download.folder / name;
}

void Downloader::onAttemptSucceeded(const Download& download, const IHttpQuery& query) {
    _logger->info("download succeeded from: %s", download.url.c_str());
    const boost::filesystem::path file = targetOf(download, query);
    // The empty path is tested first so that no write is tried without a name. The callback then
    // gets that empty path, whereas a failed write reports the path it was meant for.
    if (file.empty() || !writeWholeFile(file, query.getStringResponse())) {
        _logger->error("downloaded file write failed: %s", file.string().c_str());
        download.callback(false, file);
        return;
    }
    _logger->info("downloaded file write succeeded: %s", file.string().c_str());
    download.callback(true, file);
}

}  // namespace common
