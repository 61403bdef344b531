/*
 * Fetches applet archives and the params text that goes with them, and keeps archives on disk in
 * one folder per version for reuse. A request prefers a stored archive, then the binaries URL, and
 * falls back to the download URL when the archive or its params cannot be had. Results come back
 * through callbacks: except in a params-only request, an empty path means failure, while empty
 * params mean that the archive came without separate ones.
 */
#include "unattended/applet/AppletCache.h"

#include "common/logging/ForeignText.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/FreshFolder.h"
#include "common/util/Identifiers.h"
#include "backendconnection/IDownloader.h"

#include <boost/filesystem/operations.hpp>

namespace quillon::unattended {

namespace {

namespace fs = boost::filesystem;

constexpr const char* kDownloadsFolder = common::util::kAppletCacheFolder;
// Where downloads are written before they count; a name no version folder
// is read as, since only a folder's one plain file is taken as cached.
constexpr const char* kIncomingPrefix = ".incoming-";
constexpr unsigned kRandomFolderLength = 10;

// A version names one folder below "downloads" and nothing else.
bool usableAsFolderName(const std::string& version) {
    // A slash would lead into another folder, and a zero byte would cut the path short in a system
    // call. So "1.4" passes, while "../x" and "a/b" fail.
    return !version.empty() && version != "." && version != ".." && version.find('/') == std::string::npos &&
           version.find('\0') == std::string::npos;
}

// Lists entries of any kind, subfolders and links included, which lets getStoredBinariesPath
// notice whatever does not belong. The list is empty when the folder is missing or is itself a
// link, since symlink_status does not follow links.
std::vector<fs::path> getFilesFromFolder(const fs::path& folder) {
    std::vector<fs::path> entries;
    boost::system::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) {
        return entries;
    }
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    return entries;
}

std::string forLog(const std::string& text) { return common::foreignTextForLog(text); }

}  // namespace

std::unique_ptr<IAppletCache> IAppletCache::create(std::unique_ptr<common::IDownloader> downloader) {
    return std::make_unique<AppletCache>(std::move(downloader), common::util::getApplicationMainPath());
}

AppletCache::AppletCache(std::unique_ptr<common::IDownloader> downloader, boost::filesystem::path mainFolder)
    : _downloader(std::move(downloader)),
      _logger(common::ILogger::create("AppletCache")),
      _mainFolder(std::move(mainFolder)) {}

// The downloader goes first: its queries are dropped with it, so no answer
// reaches the cache afterwards.
AppletCache::~AppletCache() { _downloader.reset(); }

// Creates the folder when it is missing, even for a mere lookup. An empty path means there is no
// usable folder: something other than a directory has its name, or it could not be created.
fs::path AppletCache::getDestinationFolder(const std::string& version) const {
    const fs::path folder =
        _mainFolder / kDownloadsFolder /
        (version.empty() ? common::util::generateNanoId(kRandomFolderLength, common::util::nanoIdAlphabet) : version);
    boost::system::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (!error && fs::exists(status)) {
        // A link in its place would carry the download elsewhere.
        return fs::is_directory(status) ? folder : fs::path();
    }
    error.clear();
    if (!fs::create_directories(folder, error)) {
        return {};
    }
    return folder;
}

// The version folder must hold a single entry, a plain file. With only a.zip in folder 1.4 the
// answer is that file's path; with a.zip and b.zip, or with just a subfolder, nothing counts as
// stored.
fs::path AppletCache::getStoredBinariesPath(const std::string& version) const {
    if (version.empty()) {
        _logger->warning("version is empty");
        return {};
    }
    const fs::path folder = getDestinationFolder(version);
    const auto entries = getFilesFromFolder(folder);
    if (entries.size() > 1) {
        _logger->warning("more then one file found");
        return {};
    }
    boost::system::error_code error;
    if (entries.empty() || !fs::is_regular_file(fs::symlink_status(entries.front(), error))) {
        return {};
    }
    return entries.front();
}

void AppletCache::tellDelegate(IAppletCacheDelegate::Status status) {
    if (auto* delegate = getDelegate()) {
        delegate->onAppletDownloadStatus(status);
    }
}

// The delegate hears Started at once, and Succeeded or Failed just before the callback runs.
void AppletCache::downloadApplet(const std::string& url, const std::string& version, Callback callback) {
    const fs::path folder = getDestinationFolder(version);
    _logger->info("download applet from: '%s' to '%s'", forLog(url).c_str(), forLog(folder.string()).c_str());
    tellDelegate(IAppletCacheDelegate::Started);
    // The destination is settled first, because creating it also creates the downloads folder in
    // which the fresh one is placed. Both lie under that folder, which suits the later rename: it
    // cannot move a file between file systems.
    const fs::path incoming =
        folder.empty() ? fs::path() : common::util::makeFreshFolder(_mainFolder / kDownloadsFolder / kIncomingPrefix);
    _downloader->download(
        url, incoming,
        [this, url, folder, incoming, callback = std::move(callback)](bool success, const fs::path& file) {
            // Stays empty unless both the download and the move succeed, so one test below covers
            // each way to fail.
            fs::path archive;
            boost::system::error_code error;
            if (success && !file.empty()) {
                archive = folder / file.filename();
                fs::rename(file, archive, error);
                if (error) {
                    _logger->error("unable to move the applet into '%s': %s", forLog(folder.string()).c_str(),
                                   error.message().c_str());
                    archive.clear();
                }
            }
            if (!incoming.empty()) {
                fs::remove_all(incoming, error);
            }
            if (archive.empty()) {
                tellDelegate(IAppletCacheDelegate::Failed);
                _logger->error("unable to download applet from: '%s'", forLog(url).c_str());
                callback(fs::path(), std::string());
                return;
            }
            tellDelegate(IAppletCacheDelegate::Succeeded);
            _logger->info("applet downloaded to: '%s'", forLog(archive.string()).c_str());
            callback(archive, std::string());
        },
        0);
}

// Pairs an archive already in hand with its params. If they do not arrive with status 200 and a
// body, a fallback URL brings a whole applet into a randomly named folder, and the callback gets
// that archive in place of the first.
void AppletCache::downloadParams(const std::string& paramsUrl, const fs::path& archive, Callback callback,
                                 const std::string& fallbackUrl) {
    _logger->info("get params from: '%s'", forLog(paramsUrl).c_str());
    _downloader->get(paramsUrl, [this, archive, fallbackUrl, callback = std::move(callback)](
                                    const network::HTTPStatusCode& status, const std::string& body) {
        if (status == network::HTTPStatusCode(200) && !body.empty()) {
            _logger->info("params downloaded");
            callback(archive, body);
            return;
        }
        if (!fallbackUrl.empty()) {
            _logger->info("unable get params, fallback");
            downloadApplet(fallbackUrl, std::string(), callback);
            return;
        }
        _logger->info("params downloaded");
        callback(archive, body);
    });
}

void AppletCache::download(const std::string& downloadUrl, const std::string& binariesUrl,
                           const std::string& paramsUrl, const std::string& version, Callback callback) {
    // Without separate binaries and params, or with a version that cannot name a folder, only the
    // complete applet from downloadUrl is left to try.
    if (binariesUrl.empty() || paramsUrl.empty() || !usableAsFolderName(version)) {
        downloadApplet(downloadUrl, std::string(), std::move(callback));
        return;
    }
    const fs::path stored = getStoredBinariesPath(version);
    if (!stored.empty()) {
        downloadParams(paramsUrl, stored, std::move(callback), downloadUrl);
        return;
    }
    // With nothing stored for version "1.4", the binaries go into folder 1.4 and the params are
    // fetched next. If the binaries fail, the complete applet is taken from downloadUrl under no
    // version, so it cannot later pass for the stored binaries of 1.4.
    downloadApplet(binariesUrl, version,
                   [this, downloadUrl, binariesUrl, paramsUrl, callback](const fs::path& archive, const std::string&) {
                       if (!archive.empty()) {
                           downloadParams(paramsUrl, archive, callback, downloadUrl);
                           return;
                       }
                       _logger->warning("unable to download applet from '%s', fallback", forLog(binariesUrl).c_str());
                       downloadApplet(downloadUrl, std::string(), callback);
                   });
}

// Fills the cache ahead of a start: a later download() of the same version finds the archive and
// needs only the params. No caller is told the outcome; it goes to the delegate and the log.
void AppletCache::downloadAppletOnly(const std::string& url, const std::string& version) {
    if (url.empty() || !usableAsFolderName(version)) {
        _logger->warning("Cannot download applet to cache, missing param.");
        return;
    }
    if (!getStoredBinariesPath(version).empty()) {
        _logger->info("Applet is in the cache. Version: %s", forLog(version).c_str());
        return;
    }
    downloadApplet(url, version, [this, url, version](const fs::path& archive, const std::string&) {
        if (!archive.empty()) {
            _logger->info("Applet downloaded to cache successfully. Version: %s", forLog(version).c_str());
        } else {
            _logger->warning("unable to download applet from '%s', version: %s", forLog(url).c_str(),
                             forLog(version).c_str());
        }
    });
}

// The empty path handed to the callback here does not mean failure; only the params count.
void AppletCache::downloadParamsOnly(const std::string& paramsUrl, Callback callback) {
    downloadParams(paramsUrl, fs::path(), std::move(callback), std::string());
}

void AppletCache::discard(const fs::path& archive) {
    const fs::path downloads = _mainFolder / kDownloadsFolder;
    // Only what the cache itself keeps: a file in a folder directly below
    // "downloads".
    if (archive.empty() || archive.parent_path().parent_path() != downloads) {
        return;
    }
    boost::system::error_code error;
    if (fs::remove(archive, error)) {
        _logger->info("removed unusable applet '%s'", forLog(archive.string()).c_str());
    }
    // fs::remove deletes a directory only when it is empty, so a folder that could not be listed,
    // or has gained a file since, stays.
    if (getFilesFromFolder(archive.parent_path()).empty()) {
        fs::remove(archive.parent_path(), error);
    }
}

}  // namespace quillon::unattended
