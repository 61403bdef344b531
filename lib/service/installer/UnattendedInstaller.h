#pragma once

#include "service/IUnattendedInstaller.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace common {
class IDownloader;
}  // namespace common

namespace quillon::service {

struct UnattendedInstallerOptions {
    // How long unzip may take for the test and for each unpacking, and the
    // daemon for its registration; a tool still running then is killed and
    // the step fails.
    std::chrono::milliseconds unzipTimeLimit = std::chrono::minutes(10);
    std::chrono::milliseconds daemonTimeLimit = std::chrono::minutes(2);
};

// Installs unattended access from within an attended session: downloads the
// package (a zip archive) over https, tests it, unpacks it into a fresh
// folder where the daemon's bundle must pass the code-signature check, moves
// it, and nothing else (a package holding more than the bundle is refused),
// into the installation folder under "/Library/Application Support/" (of
// the system-files root) and runs the daemon with "-regsvc" and the
// additional arguments. Every tool runs from an argument list, never through
// a shell, with no input and a time limit. Runs on the main thread.
class UnattendedInstaller final : public IUnattendedInstaller {
public:
    using Options = UnattendedInstallerOptions;

    UnattendedInstaller(std::unique_ptr<common::IDownloader> downloader, const std::string& product,
                        const std::string& companyId, Options options = Options());
    ~UnattendedInstaller() override;

    // An address that is not https is refused at once: the callback comes
    // before the call returns.
    void installUnattended(std::string downloadUrl, std::string additionalCmdArgs, Callback callback) override;

    // "/Library/Application Support/KelvoroRemoteSupportUnattended/<product>/<company id>"
    // below the system-files root, an empty name dropping its level; empty
    // when a name is not one folder's name.
    boost::filesystem::path installationFolder() const;

private:
    // The steps after the download; the text of the first that fails.
    std::string install(const boost::filesystem::path& archive, const std::string& additionalCmdArgs) const;

    std::unique_ptr<common::IDownloader> _downloader;
    std::string _product;
    std::string _companyId;
    Options _options;
};

}  // namespace quillon::service
