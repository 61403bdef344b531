#pragma once

#include <memory>

namespace common {
class IDownloader;
}  // namespace common

namespace quillon::unattended {

// The downloaded applet archives, kept per version under "downloads".
class IAppletCache {
public:
    // Over the downloader that fetches the archives.
    static std::unique_ptr<IAppletCache> create(std::unique_ptr<common::IDownloader> downloader);

    virtual ~IAppletCache() = default;
};

}  // namespace quillon::unattended
