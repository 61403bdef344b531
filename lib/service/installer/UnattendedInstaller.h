#pragma once

#include "service/IUnattendedInstaller.h"

#include <memory>
#include <string>

namespace common {
class IDownloader;
class ILogger;
}  // namespace common

namespace quillon::service {

// Installs unattended access from within an attended session. Not part of
// this build yet: every installation fails at once, saying so.
class UnattendedInstaller final : public IUnattendedInstaller {
public:
    UnattendedInstaller(std::unique_ptr<common::IDownloader> downloader, std::string product, std::string companyId);
    ~UnattendedInstaller() override;

    void installUnattended(std::string downloadUrl, std::string additionalCmdArgs, Callback callback) override;

private:
    std::unique_ptr<common::IDownloader> _downloader;
};

}  // namespace quillon::service
