#include "service/installer/UnattendedInstaller.h"

#include "service/installer/CommandArguments.h"

#include "backendconnection/IDownloader.h"
#include "common/logging/ForeignText.h"
#include "common/util/ApplicationPaths.h"
#include "macos/CodeSignature.h"
#include "macos/ProcessRunner.h"
#include "macos/SystemFolders.h"
#include "macos/TreeRemoval.h"
#include "macos/Unzip.h"
#include "network/url/URL.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/operations.hpp>

#include <utility>
#include <vector>

namespace quillon::service {

namespace fs = boost::filesystem;

namespace {

constexpr const char* kDownloadFailed = "Failed to download unattended installer";
constexpr const char* kFolderFailed = "unable to create destionation folder";
constexpr const char* kBundle = "KelvoroRemoteSupportUnattended.app";
constexpr const char* kSidecarFolder = "__MACOSX";
// Deeper than any bundle nests its folders.
constexpr int kDeepestFolder = 128;

// Only a package from an https address of a host is taken: it runs as root.
bool isHttpsAddress(const std::string& text) {
    network::URL url;
    return network::ParseURL(text, url) && boost::algorithm::to_lower_copy(url.scheme) == "https" &&
           !url.host.empty();
}

// A name that stays one level of the folder: no separator, not "." or "..".
bool isFolderName(const std::string& name) {
    return name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string exitCodeText(int status) {
    return " failed with exit code: " + std::to_string(status);
}

// The folder with every missing parent, unless something is there; false
// when it cannot be made or what is there is no folder.
bool makeFolder(const fs::path& folder) {
    boost::system::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (status.type() == fs::file_not_found) {
        error.clear();
        return fs::create_directories(folder, error) && !error;
    }
    return !error && fs::is_directory(status);
}

// A fresh folder of its own (owner only) inside the folder; empty when none
// can be made.
fs::path freshFolderIn(const fs::path& parent) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        boost::system::error_code error;
        const fs::path folder = parent / fs::unique_path(".package-%%%%-%%%%-%%%%", error);
        if (!error && fs::create_directory(folder, error) && !error) {
            fs::permissions(folder, fs::owner_all, error);
            if (!error) {
                return folder;
            }
            fs::remove(folder, error);
        }
    }
    return fs::path();
}

// The first entry of the unpacked package that is neither the bundle nor the
// folder of a Mac-made archive's sidecars ("__MACOSX", metadata only, never
// installed); empty when there is none. The signature covers the bundle
// alone, so nothing else of a package may reach the installation.
std::string foreignEntry(const fs::path& package) {
    boost::system::error_code error;
    for (fs::directory_iterator entry(package, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name != kBundle && name != kSidecarFolder) {
            return name;
        }
    }
    return error ? package.string() : std::string();
}

// Puts the bundle in place of the one of the installation, whole: it keeps
// no file of an earlier installation that its signature does not cover.
bool moveBundleInto(const fs::path& package, const fs::path& folder) {
    boost::system::error_code error;
    fs::remove_all(folder / kBundle, error);
    if (!error) {
        fs::rename(package / kBundle, folder / kBundle, error);
    }
    return !error;
}

// Removes a working folder when the step that made it ends, whatever its
// outcome. Nothing in it is followed: a link goes as a link.
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(fs::path folder) : _folder(std::move(folder)) {}
    ~RemovedAtEnd() {
        macos::removeTree(_folder.string(), kDeepestFolder);
    }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    fs::path _folder;
};

}  // namespace

UnattendedInstaller::UnattendedInstaller(std::unique_ptr<common::IDownloader> downloader, const std::string& product,
                                         const std::string& companyId, Options options)
    : _downloader(std::move(downloader)), _product(product), _companyId(companyId), _options(options) {}

UnattendedInstaller::~UnattendedInstaller() = default;

void UnattendedInstaller::installUnattended(std::string downloadUrl, std::string additionalCmdArgs,
                                            Callback callback) {
    if (!isHttpsAddress(downloadUrl)) {
        callback(false, "The unattended installer's address is not an https address; nothing was downloaded");
        return;
    }
    _downloader->download(
        downloadUrl, common::util::getApplicationMainPath(),
        [this, additionalCmdArgs = std::move(additionalCmdArgs), callback = std::move(callback)](
            bool success, const fs::path& archive) {
            if (!success || archive.empty()) {
                callback(false, kDownloadFailed);
                return;
            }
            const std::string failure = install(archive, additionalCmdArgs);
            callback(failure.empty(), failure);
        },
        0);
}

fs::path UnattendedInstaller::installationFolder() const {
    if (!isFolderName(_product) || !isFolderName(_companyId)) {
        return fs::path();
    }
    fs::path folder = fs::path(macos::systemFilesRoot()) / "Library" / "Application Support" /
                      "KelvoroRemoteSupportUnattended";
    for (const std::string& level : {_product, _companyId}) {
        if (!level.empty()) {
            folder /= level;
        }
    }
    return folder;
}

std::string UnattendedInstaller::install(const fs::path& archive, const std::string& additionalCmdArgs) const {
    const fs::path folder = installationFolder();
    const fs::path daemon = folder / kBundle / "Contents" / "MacOS" / "KelvoroRemoteSupportUnattendedDaemon";
    // The archive's name comes from the server's answer.
    const std::string archiveText = common::foreignTextForLog(archive.string());
    const macos::UnzipOptions unzip{true, _options.unzipTimeLimit};

    // Not even the test may inflate an archive past the byte bound: that
    // alone would keep a processor busy for the whole time limit.
    if (const std::string refusal = macos::unzipRefusal(archive.string(), unzip); !refusal.empty()) {
        return quoted(archiveText) + " -d " + quoted(folder.string()) + exitCodeText(-1) + " (" +
               common::foreignTextForLog(refusal) + ")";
    }
    const auto test = macos::unzipTest(archive.string(), macos::UnzipOptions{false, _options.unzipTimeLimit});
    if (!test.succeeded()) {
        return archiveText + " test failed with exit code: " + std::to_string(test.status);
    }

    if (folder.empty()) {
        return kFolderFailed;
    }
    // Nothing is rolled back after a failure: a refused first install leaves
    // the folders it made, empty, and no file of the package.
    if (!makeFolder(folder)) {
        return kFolderFailed;
    }

    // Unpacked apart first: nothing reaches the installation, and nothing
    // runs, unless the bundle is signed by us as a whole.
    const fs::path package = freshFolderIn(folder);
    if (package.empty()) {
        return kFolderFailed;
    }
    const RemovedAtEnd removed(package);
    const macos::UnzipExtraction extraction = macos::unzipInto(archive.string(), package.string(), unzip);
    if (!extraction.succeeded()) {
        std::string text = quoted(archiveText) + " -d " + quoted(folder.string()) + exitCodeText(extraction.status);
        if (!extraction.refusal.empty()) {
            text += " (" + common::foreignTextForLog(extraction.refusal) + ")";
        }
        return text;
    }
    if (const std::string foreign = foreignEntry(package); !foreign.empty()) {
        return "the package holds " + quoted(common::foreignTextForLog(foreign)) + " beside " + kBundle +
               "; only the signed bundle is installed, so the package is refused";
    }
    const macos::ICodeSignature::Check signature = macos::ICodeSignature::create()->checkBundle((package / kBundle).string());
    if (!signature.valid()) {
        return quoted((folder / kBundle).string()) + " is not a package signed by us (" +
               common::foreignTextForLog(signature.text()) + ")";
    }
    if (!moveBundleInto(package, folder)) {
        return "unable to put the package into " + quoted(folder.string());
    }

    std::vector<std::string> arguments{"-regsvc"};
    for (std::string& argument : splitCommandArguments(additionalCmdArgs)) {
        arguments.push_back(std::move(argument));
    }
    const auto registration =
        macos::processRunner()->runWithTimeLimit(daemon.string(), arguments, _options.daemonTimeLimit);
    if (!registration.succeeded()) {
        return quoted(daemon.string()) + " -regsvc " + common::foreignTextForLog(additionalCmdArgs) +
               exitCodeText(registration.status);
    }
    return std::string();
}

}  // namespace quillon::service
