#pragma once

// nginx over TLS from a test CA serving applet and update archives under the
// names a download server gives them, beside the Qt platform adapter and a
// virtual-time scheduler that its downloads run on.
#include "backendconnection/IDownloader.h"
#include "common/credentialstorage/ICredentialStorage.h"
#include "qtplatform/QtCorePlatform.h"
#include "support/NginxServer.h"
#include "support/PlatformNetworkSettings.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/VirtualTimeScheduler.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace testsupport {

// Each (location, file name given, file under the root): a GET of the
// location answers the file with "Content-Disposition: attachment;
// filename=<name>"; "/missing" answers 404.
inline std::string namedDownloads(const std::vector<std::tuple<std::string, std::string, std::string>>& files) {
    std::string lines = "location = /missing { return 404; }\n";
    for (const auto& [location, name, file] : files) {
        lines += "location = " + location + " { add_header Content-Disposition \"attachment; filename=" + name +
                 "\"; try_files /" + file + " =404; }\n";
    }
    return lines;
}

struct DownloadServer {
    explicit DownloadServer(const std::string& locations) : nginx(settings.server, locations) {}

    std::unique_ptr<common::IDownloader> downloader(const std::string& queue) const {
        return common::IDownloader::create(*platform, scheduler->getTaskQueue(queue),
                                           common::ILogger::create("Downloader"));
    }
    bool tickUntil(const std::function<bool()>& condition) const {
        return testsupport::tickUntil(*scheduler, condition);
    }
    // The request paths nginx logged, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> uris;
        for (const auto& entry : nginx.accessEntries()) {
            uris.push_back(entry.uri);
        }
        return uris;
    }

    TempDir folder;
    PlatformNetworkSettings settings{folder};
    std::shared_ptr<VirtualTimeScheduler> scheduler = VirtualTimeScheduler::create();
    std::unique_ptr<common::credentialstorage::ICredentialStorage> credentials =
        common::credentialstorage::ICredentialStorage::create();
    std::unique_ptr<QtCorePlatform> platform = createQtCorePlatform(scheduler, *credentials, "applet_tests", "en");
    NginxServer nginx;
};

}  // namespace testsupport
