#pragma once

#include "unattended/applet/IAppletController.h"

#include <boost/filesystem/path.hpp>

namespace quillon::unattended {

// The applet is a program of our own maker fetched from the network and run
// as root: it is started only when its bundle is signed by our identity, from
// an argument vector, and the secrets it needs reach it in its parameter file
// (owner-only), never on its command line.
class AppletController final : public IAppletController {
public:
    AppletController(std::unique_ptr<common::ITaskQueue> queue, std::unique_ptr<IAppletCache> cache,
                     std::shared_ptr<IUserInterfaceController> userInterface, common::IParams& params,
                     std::unique_ptr<common::ILogger> logger);
    ~AppletController() override;

    void startApplet(const std::string& downloadUrl, const std::string& binariesUrl, const std::string& paramsUrl,
                     const std::string& version) override;
    void updateApplet(const std::string& url, const std::string& version) override;
    void downloadParams(const std::string& paramsUrl, ParamsDone whenDone) override;

private:
    void onAppletDownloaded(const boost::filesystem::path& archive, const std::string& params);
    // The bundle's path in a new unpack folder; empty when it cannot be had.
    boost::filesystem::path extractAppletToInstallFolder(const boost::filesystem::path& archive,
                                                         std::string& attributeParams);
    bool writeAppletParams(const boost::filesystem::path& folder, const std::string& params);
    void launchApplet(const boost::filesystem::path& bundle);

    std::unique_ptr<common::ITaskQueue> _queue;
    std::unique_ptr<IAppletCache> _cache;
    std::shared_ptr<IUserInterfaceController> _userInterface;
    common::IParams& _params;
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace quillon::unattended
