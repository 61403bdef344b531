#include "service/installer/UnattendedInstaller.h"

#include "backendconnection/IDownloader.h"

namespace quillon::service {

UnattendedInstaller::UnattendedInstaller(std::unique_ptr<common::IDownloader> downloader, std::string /*product*/,
                                         std::string /*companyId*/)
    : _downloader(std::move(downloader)) {}

UnattendedInstaller::~UnattendedInstaller() = default;

void UnattendedInstaller::installUnattended(std::string /*downloadUrl*/, std::string /*additionalCmdArgs*/,
                                            Callback callback) {
    callback(false, "Installing unattended access is not part of this build");
}

}  // namespace quillon::service
