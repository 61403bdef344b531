#pragma once

#include "unattended/update/IUpdateController.h"

#include "common/metrics/Record.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <optional>

namespace quillon::unattended {

// The file work of a self-update. The bundle is swapped only for one signed
// by our identity; the archive is unpacked, and the current bundle moved
// aside, into folders made fresh for this install (never a folder named
// after the backend's version text), and the current bundle is never lost:
// when the new one cannot be moved in and the old one cannot be moved back,
// the folder holding it stays.
class UpdateController final : public IUpdateController {
public:
    // How a folder entry is renamed; the error's text is set on failure.
    using Rename = std::function<bool(const boost::filesystem::path& from, const boost::filesystem::path& to,
                                      std::string& error)>;

    static bool renameEntry(const boost::filesystem::path& from, const boost::filesystem::path& to,
                            std::string& error);

    UpdateController(std::unique_ptr<common::ITaskQueue> queue, std::unique_ptr<common::IDownloader> downloader,
                     std::shared_ptr<common::metrics::IMetricsCollector> metrics,
                     std::unique_ptr<common::ILogger> logger, Rename rename = renameEntry);
    ~UpdateController() override;

    void downloadUpdate(const std::string& url, const std::string& version, Done done) override;
    void installUpdate(const std::wstring& serviceName, Done done) override;
    bool isUpdateAvailable() const override;
    std::string getAvailableUpdateVersion() const override;

private:
    struct Folders {
        boost::filesystem::path unzip;
        boost::filesystem::path old;
        // The only copy of the previous bundle lies in `old`.
        bool keepOld = false;
    };

    void removeOldUpdateFiles() const;
    void onDownloaded(const std::string& version, const boost::filesystem::path& incoming, std::uint64_t download,
                      const boost::filesystem::path& file, Done done);
    // Empty on success, otherwise the failure's text.
    std::string install(Folders& folders);
    std::string swapBundles(Folders& folders);
    void finish(bool success, const std::string& error, Folders& folders, const Done& done);
    void record(const char* tag, const std::string& version, const std::optional<std::string>& error = {});

    std::unique_ptr<common::ITaskQueue> _queue;
    std::unique_ptr<common::IDownloader> _downloader;
    std::weak_ptr<common::metrics::IMetricsCollector> _metrics;
    std::unique_ptr<common::ILogger> _logger;
    Rename _rename;
    boost::filesystem::path _mainFolder;
    std::string _downloadedArchive;
    std::string _availableVersion;
    // The number of the last download asked for; an earlier one that ends
    // later is not taken.
    std::uint64_t _lastDownload = 0;
};

}  // namespace quillon::unattended
