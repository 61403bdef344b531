#include "service/filemanager/IFileTransfers.h"

#include "qtplatform/IQtNetworkPlugin.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace quillon::service {

namespace {

// Qt ends a transfer's progress with a notification of 0 bytes of 0: passed
// on, it would set the transfer's progress back to nothing once it is done.
// Only notifications that do not go back pass.
IHttpQuery::ProgressHandler risingOnly(IFileTransfers::Handlers& handlers) {
    if (!handlers.onProgress) {
        return {};
    }
    auto highest = std::make_shared<std::atomic<std::int64_t>>(-1);
    return [highest, onProgress = std::move(handlers.onProgress)](const common::FileTransferProgressInfo& progress) {
        std::int64_t seen = highest->load();
        while (progress.transferred >= seen) {
            if (highest->compare_exchange_weak(seen, progress.transferred)) {
                onProgress(progress);
                return;
            }
        }
    };
}

class QueryTransfer final : public IFileTransfers::Transfer {
public:
    explicit QueryTransfer(AdapterObjectPtr<IHttpQuery> query) : _query(std::move(query)) {}

    IHttpQuery& query() { return *_query; }

private:
    // Its deleter clears the handlers before the query goes.
    AdapterObjectPtr<IHttpQuery> _query;
};

// The adapter sends a PUT as an attachment with the file's name, type
// "application/octet-stream" and its length, and streams a GET's body into a
// temporary file that takes the target's name once the answer is complete.
class QtFileTransfers final : public IFileTransfers {
public:
    explicit QtFileTransfers(const IQtNetworkPlugin& platform) : _platform(platform) {}

    std::unique_ptr<Transfer> upload(const std::string& url, const std::string& path, Handlers handlers) override {
        auto transfer = prepare(IHttpQuery::Put, url, handlers);
        transfer->query().setUploadProgressHandler(risingOnly(handlers));
        transfer->query().transferFile(path);
        return transfer;
    }

    std::unique_ptr<Transfer> download(const std::string& url, const std::string& path, Handlers handlers) override {
        auto transfer = prepare(IHttpQuery::Get, url, handlers);
        transfer->query().setDownloadProgressHandler(risingOnly(handlers));
        transfer->query().downloadFile(path);
        return transfer;
    }

private:
    std::unique_ptr<QueryTransfer> prepare(IHttpQuery::Operation operation, const std::string& url,
                                           Handlers& handlers) const {
        auto transfer = std::make_unique<QueryTransfer>(_platform.createQuery());
        IHttpQuery& query = transfer->query();
        query.setOperation(operation);
        query.setUrl(url);
        query.setErrorHandler([onError = std::move(handlers.onError)](IHttpQuery::Error error) {
            if (onError) {
                onError(toString(error));
            }
        });
        query.setFinishedHandler(std::move(handlers.onFinished));
        return transfer;
    }

    const IQtNetworkPlugin& _platform;
};

}  // namespace

std::unique_ptr<IFileTransfers> IFileTransfers::create(const IQtNetworkPlugin& platform) {
    return std::make_unique<QtFileTransfers>(platform);
}

}  // namespace quillon::service
