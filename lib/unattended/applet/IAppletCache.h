#pragma once

#include "common/helper/Delegate.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <memory>
#include <string>

namespace common {
class IDownloader;
}  // namespace common

namespace quillon::unattended {

// Told how each archive download of the cache goes.
class IAppletCacheDelegate {
public:
    enum Status { Started = 0, Succeeded = 1, Failed = 2 };

    virtual ~IAppletCacheDelegate() = default;
    virtual void onAppletDownloadStatus(Status status) = 0;
};

// The downloaded applet archives, one per version under "downloads"/<version>/
// of the application's main folder (an archive without a version in a new
// folder of a random name), and the session parameters that go with them.
class IAppletCache : public common::Delegate<IAppletCacheDelegate> {
public:
    // The archive (empty when none could be had) and the session parameters
    // as the backend sent them (empty when none were fetched).
    using Callback = std::function<void(const boost::filesystem::path& archive, const std::string& params)>;

    // Over the downloader that fetches the archives, under the application's
    // main folder as it is now.
    static std::unique_ptr<IAppletCache> create(std::unique_ptr<common::IDownloader> downloader);

    ~IAppletCache() override = default;

    // The applet for a session: the version's archive (from the cache, or
    // fetched from the program-files address) and the parameters, or else
    // the complete archive. The callback is called once, later.
    virtual void download(const std::string& downloadUrl, const std::string& binariesUrl,
                          const std::string& paramsUrl, const std::string& version, Callback callback) = 0;
    // Fills the cache for the version ahead of a session; only logs.
    virtual void downloadAppletOnly(const std::string& url, const std::string& version) = 0;
    // The parameters alone; the archive path given to the callback is empty.
    virtual void downloadParamsOnly(const std::string& paramsUrl, Callback callback) = 0;
    // An archive that turned out unusable (it does not unpack, or its bundle
    // fails the signature check) leaves the cache, so that the next request
    // downloads it afresh.
    virtual void discard(const boost::filesystem::path& archive) = 0;
};

}  // namespace quillon::unattended
