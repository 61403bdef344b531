#pragma once

#include "unattended/applet/IAppletCache.h"

#include "common/logging/ILogger.h"

namespace quillon::unattended {

// Every archive is downloaded into a fresh folder of its own under
// "downloads" and moved into its place only once the downloader has written
// it whole: a download cut off by a crash never counts as cached.
class AppletCache final : public IAppletCache {
public:
    AppletCache(std::unique_ptr<common::IDownloader> downloader, boost::filesystem::path mainFolder);
    ~AppletCache() override;

    void download(const std::string& downloadUrl, const std::string& binariesUrl, const std::string& paramsUrl,
                  const std::string& version, Callback callback) override;
    void downloadAppletOnly(const std::string& url, const std::string& version) override;
    void downloadParamsOnly(const std::string& paramsUrl, Callback callback) override;
    void discard(const boost::filesystem::path& archive) override;

private:
    boost::filesystem::path getDestinationFolder(const std::string& version) const;
    boost::filesystem::path getStoredBinariesPath(const std::string& version) const;
    void downloadApplet(const std::string& url, const std::string& version, Callback callback);
    void downloadParams(const std::string& paramsUrl, const boost::filesystem::path& archive, Callback callback,
                        const std::string& fallbackUrl);
    void tellDelegate(IAppletCacheDelegate::Status status);

    std::unique_ptr<common::IDownloader> _downloader;
    std::unique_ptr<common::ILogger> _logger;
    boost::filesystem::path _mainFolder;
};

}  // namespace quillon::unattended
