#pragma once

#include <functional>
#include <string>

namespace quillon::service {

// Installs unattended access on the Mac from within an attended session.
class IUnattendedInstaller {
public:
    // Whether the installation succeeded; on failure the text says what
    // failed.
    using Callback = std::function<void(bool success, const std::string& text)>;

    virtual ~IUnattendedInstaller() = default;

    // Starts the download and returns; the callback comes once, later, on
    // the main thread. An address the installer refuses to download from
    // is answered at once, before the call returns.
    virtual void installUnattended(std::string downloadUrl, std::string additionalCmdArgs, Callback callback) = 0;
};

}  // namespace quillon::service
