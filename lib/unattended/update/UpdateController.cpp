/*
 * Replaces the installed bundle in two phases that share the available version and the archive's
 * path. downloadUpdate sweeps old archives and fetches the new one into a fresh folder;
 * onDownloaded then moves it into the main folder and fills in the shared state. installUpdate
 * unpacks and tests the archive, checks the bundle's signature, swaps the bundles by renaming and
 * ends in finish, which clears the state, so another install needs another download. The install
 * steps return their failure as text, and an empty text means success.
 */
#include "unattended/update/UpdateController.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/metrics/IMetricsCollector.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/FreshFolder.h"
#include "macos/CodeSignature.h"
#include "macos/Unzip.h"
#include "backendconnection/DownloadFileName.h"
#include "backendconnection/IDownloader.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include <array>

namespace quillon::unattended {

namespace {

namespace fs = boost::filesystem;

constexpr const char* kBundleName = "KelvoroRemoteSupportUnattended.app";
// Fresh folders of one install, in the main folder beside the bundle so that
// the swap is a rename within one file system.
constexpr const char* kUnzipPrefix = ".update-";
// Holds the previous bundle during the swap, so that it can be moved back.
constexpr const char* kOldPrefix = ".old-";
// A download is written here first and moved into the main folder only as
// a ".zip" file: a name of the server's choosing must not replace a file of
// the installation.
constexpr const char* kIncomingPrefix = ".update-download-";

// The main folder's own items: a version text that names one of them would,
// as a folder of the same name, have taken its place.
constexpr std::array<const char*, 4> kOwnItems = {"old", "appdata", common::util::kAppletCacheFolder, kBundleName};

// Returns the reason a version is refused, or an empty text when it may be installed. For example,
// ".." and "1/2" are not folder names, "appdata" names an item of the installation, and "1.2.3"
// passes. An empty version is tested first because it means that no finished download is waiting.
std::string versionProblem(const std::string& version) {
    if (version.empty()) {
        return "No update is available";
    }
    if (version == "." || version == ".." || version.find('/') != std::string::npos ||
        version.find('\0') != std::string::npos) {
        return "The update version '" + version + "' is not a folder name";
    }
    for (const char* item : kOwnItems) {
        if (version == item) {
            return "The update version '" + version + "' names an item of the installation";
        }
    }
    return {};
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Update archives are told by their name, the same way for the sweep and for
// the download: a server may spell the suffix in any case.
bool isZipName(const std::string& name) { return boost::algorithm::iends_with(name, ".zip"); }

std::string forLog(const std::string& text) { return common::foreignTextForLog(text); }

}  // namespace

std::unique_ptr<IUpdateController> IUpdateController::create(
    std::unique_ptr<common::ITaskQueue> queue, std::unique_ptr<common::IDownloader> downloader,
    std::shared_ptr<common::metrics::IMetricsCollector> metrics, std::unique_ptr<common::ILogger> logger) {
    return std::make_unique<UpdateController>(std::move(queue), std::move(downloader), std::move(metrics),
                                              std::move(logger));
}

// Uses the overload that reports through an error code instead of throwing. The error text is
// overwritten on success too, so a caller that needs an earlier text must copy it first.
bool UpdateController::renameEntry(const fs::path& from, const fs::path& to, std::string& error) {
    boost::system::error_code code;
    fs::rename(from, to, code);
    error = code ? code.message() : std::string();
    return !code;
}

UpdateController::UpdateController(std::unique_ptr<common::ITaskQueue> queue,
                                   std::unique_ptr<common::IDownloader> downloader,
                                   std::shared_ptr<common::metrics::IMetricsCollector> metrics,
                                   std::unique_ptr<common::ILogger> logger, Rename rename)
    : _queue(std::move(queue)),
      _downloader(std::move(downloader)),
      _metrics(metrics),
      _logger(std::move(logger)),
      _rename(std::move(rename)),
      _mainFolder(common::util::getApplicationMainPath()) {}

// The downloader goes first, so that no answer reaches a half-destroyed
// controller.
UpdateController::~UpdateController() { _downloader.reset(); }

// The collector is held weakly, so a record made after it has gone is dropped. Passing an error
// text, even an empty one, makes it an error record.
void UpdateController::record(const char* tag, const std::string& version,
                              const std::optional<std::string>& error) {
    const auto metrics = _metrics.lock();
    if (!metrics) {
        return;
    }
    std::map<std::string, common::metrics::Value> values{{"version", version}};
    if (error) {
        values.emplace("error", *error);
        metrics->addErrorRecord(common::metrics::Record(tag, std::move(values)));
        return;
    }
    metrics->addRecord(common::metrics::Record(tag, std::move(values)));
}

void UpdateController::removeOldUpdateFiles() const {
    boost::system::error_code error;
    for (fs::directory_iterator it(_mainFolder, error), end; !error && it != end; it.increment(error)) {
        // symlink_status looks at the entry itself, so a link or a folder whose name ends in
        // ".zip" stays. Subfolders are not entered.
        if (fs::is_regular_file(it->symlink_status(error)) && isZipName(it->path().filename().string())) {
            fs::remove(it->path(), error);
        }
    }
    if (error) {
        _logger->error("Delete zip files failed: %s", error.message().c_str());
    }
}

void UpdateController::downloadUpdate(const std::string& url, const std::string& version, Done done) {
    record("unattended-update-download-starting", version);
    // The sweep removes the archive the available update would install.
    _availableVersion.clear();
    _downloadedArchive.clear();
    removeOldUpdateFiles();
    const fs::path incoming = common::util::makeFreshFolder(_mainFolder / kIncomingPrefix);
    // Numbers the downloads so that a late answer can be recognised. If a second download starts
    // while the first is running, the first comes back with 1 while _lastDownload is 2, and is
    // discarded.
    const std::uint64_t download = ++_lastDownload;
    _downloader->download(
        url, incoming,
        [this, version, incoming, download, done = std::move(done)](bool success, const fs::path& file) {
            // A failed download is passed on as an empty path, so onDownloaded has one sign of
            // failure to test.
            onDownloaded(version, incoming, download, success ? file : fs::path(), done);
        },
        0);
}

// Ends each path with one call of done. The incoming folder is temporary and is removed whether
// the download was replaced, failed or was accepted.
void UpdateController::onDownloaded(const std::string& version, const fs::path& incoming, std::uint64_t download,
                                    const fs::path& file, Done done) {
    boost::system::error_code ignored;
    if (download != _lastDownload) {
        // A later offer replaced this one while it was on its way: only the
        // update offered last may be installed.
        _logger->info("The download of version %s was replaced by a later one", forLog(version).c_str());
        fs::remove_all(incoming, ignored);
        done(false);
        return;
    }
    fs::path archive;
    if (!file.empty()) {
        // The downloader keeps the name as the answer's header wrote it,
        // quotes included.
        const std::string name = common::safeFileName(common::unquotedFileName(file.filename().string()));
        std::string error;
        // The suffix test keeps other names out of the main folder and also makes the file one
        // that the sweep before the next download will find. A header's "update.ZIP", quotes
        // included, is unquoted and passes, as case is ignored.
        if (!isZipName(name)) {
            _logger->error("The update archive's name '%s' is not the name of a zip file",
                           forLog(file.filename().string()).c_str());
        } else if (_rename(file, _mainFolder / name, error)) {
            // Set only after the move succeeded, so an empty archive below covers a failed
            // download, a refused name and a failed move alike.
            archive = _mainFolder / name;
        } else {
            _logger->error("The update archive cannot be moved into the main folder: %s", error.c_str());
        }
    }
    // Done after the move, since it deletes whatever is still in the folder, including a file that
    // was refused.
    if (!incoming.empty()) {
        fs::remove_all(incoming, ignored);
    }
    if (archive.empty()) {
        record("unattended-update-download-failed", version);
        done(false);
        return;
    }
    record("unattended-update-download-success", version);
    // Both members are set before done is called, so the callback already sees the update as
    // available and may install it.
    _availableVersion = version;
    _downloadedArchive = archive.string();
    done(true);
}

// The start is recorded before the version is checked, so an install with nothing available leaves
// a starting and a failed record, the latter with an empty version.
void UpdateController::installUpdate(const std::wstring&, Done done) {
    record("unattended-update-install-starting", _availableVersion);
    Folders folders;
    if (const std::string problem = versionProblem(_availableVersion); !problem.empty()) {
        finish(false, problem, folders, done);
        return;
    }
    const std::string error = install(folders);
    finish(error.empty(), error, folders, done);
}

// Fills in folders step by step, so that after an early return finish can remove what had been
// made by then. The current bundle is not touched before swapBundles.
std::string UpdateController::install(Folders& folders) {
    folders.unzip = common::util::makeFreshFolder(_mainFolder / kUnzipPrefix);
    if (folders.unzip.empty()) {
        return "Cannot create unzip folder";
    }
    folders.old = common::util::makeFreshFolder(_mainFolder / kOldPrefix);
    if (folders.old.empty()) {
        return "Cannot create old folder";
    }
    // Only describes the operation in the error texts below; it is not executed.
    const std::string command = quoted(_downloadedArchive) + " -d " + quoted(folders.unzip);
    // Tested while it is unpacked into the fresh folder, which nothing takes
    // from unless the test passed.
    const auto [test, tested, extraction] = macos::unzipTestedInto(_downloadedArchive, folders.unzip.string(),
                                                                  macos::UnzipOptions{true});
    // The test's result counts only if the test was run. It is looked at before the extraction's
    // outcome, so a failed test is the reason reported even if unpacking failed as well.
    if (tested && !test.succeeded()) {
        const std::string text = command + " test failed with exit code: " + std::to_string(test.status);
        _logger->error("%s", forLog(text).c_str());
        return text;
    }
    if (!extraction.refusal.empty()) {
        return command + " refused: " + extraction.refusal;
    }
    if (extraction.status != 0) {
        return command + " failed with exit code: " + std::to_string(extraction.status);
    }
    // The bundle must lie at the top of the archive under its fixed name. It is checked where it
    // was unpacked, before the current one is moved.
    const auto signature = macos::ICodeSignature::create()->checkBundle((folders.unzip / kBundleName).string());
    if (!signature.valid()) {
        return "The code signature check of the new bundle failed: " + signature.text();
    }
    return swapBundles(folders);
}

// Moves the current bundle aside, then the new one into its place. If the first rename fails,
// nothing has changed; if the second fails, the previous bundle is moved back and the failure is
// still reported.
std::string UpdateController::swapBundles(Folders& folders) {
    const fs::path current = _mainFolder / kBundleName;
    const fs::path aside = folders.old / kBundleName;
    std::string error;
    if (!_rename(current, aside, error)) {
        return error;
    }
    if (_rename(folders.unzip / kBundleName, current, error)) {
        return {};
    }
    // The rename back reuses error and clears it on success. Returning error after a successful
    // rollback would give an empty text, which the callers read as a completed install.
    const std::string moveInError = error;
    boost::system::error_code ignored;
    // Clears the bundle's place of anything the failed move left there, since a rename does not
    // replace a folder that has content.
    fs::remove_all(current, ignored);
    if (!_rename(aside, current, error)) {
        // Tells finish to leave the old folder alone, as it now holds the only copy of the
        // previous bundle.
        folders.keepOld = true;
        _logger->error("The previous bundle cannot be moved back (%s); it is kept in '%s'", error.c_str(),
                       forLog(aside.string()).c_str());
    }
    return moveInError;
}

// Shared end of successful and failed installs. The failure is recorded before the version is
// cleared, as the record needs it. The archive file is not deleted here but by the sweep of the
// next download.
void UpdateController::finish(bool success, const std::string& error, Folders& folders, const Done& done) {
    if (!success) {
        record("unattended-update-install-failed", _availableVersion, error);
    }
    _availableVersion.clear();
    _downloadedArchive.clear();
    boost::system::error_code code;
    if (!folders.unzip.empty()) {
        fs::remove_all(folders.unzip, code);
        if (code) {
            _logger->error("Remove unzip folder failed. Error: %s", code.message().c_str());
        }
    }
    // After a successful swap this deletes the replaced bundle; after a rollback the folder no
    // longer holds one.
    if (!folders.old.empty() && !folders.keepOld) {
        fs::remove_all(folders.old, code);
        if (code) {
            _logger->error("Remove old folder failed. Error: %s", code.message().c_str());
        }
    }
    // Called last, when the state is cleared and the folders have been dealt with, so the callback
    // may start a new download.
    done(success);
}

// The version doubles as the flag: it is set only when a download has been accepted, and cleared
// when a new download starts or an install ends.
bool UpdateController::isUpdateAvailable() const { return !_availableVersion.empty(); }

std::string UpdateController::getAvailableUpdateVersion() const { return _availableVersion; }

}  // namespace quillon::unattended
