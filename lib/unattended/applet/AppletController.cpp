/*
 * Takes an applet from a download request to a running service. Requests wait on a task queue and
 * go to the cache; when an archive arrives, it is unpacked into a fresh folder, the bundle's
 * signature is checked, params.json is written beside the bundle and the bundle's program is run,
 * in that order. A step that fails is logged and ends the chain. A separate path fetches params
 * alone and stores them in the working folder. The queue's tasks and the cache's answers reach the
 * controller through a bare pointer.
 */
#include "unattended/applet/AppletController.h"

#include "unattended/applet/IAppletCache.h"

#include "common/logging/ForeignText.h"
#include "common/logging/ILogger.h"
#include "common/params/IParams.h"
#include "common/scheduler/ITaskQueue.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/FileReplace.h"
#include "common/util/FreshFolder.h"
#include "macos/CodeSignature.h"
#include "macos/Ditto.h"
#include "macos/ExtendedAttributes.h"
#include "macos/ProcessRunner.h"

#include <boost/filesystem/operations.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <strings.h>

#include <optional>

namespace quillon::unattended {

namespace {

namespace fs = boost::filesystem;

// Relative: the unpack folders lie below the daemon's working folder.
constexpr const char* kUnpackFolderPrefix = common::util::kAppletFolderPrefix;
constexpr const char* kBundleName = "SolvaneRemoteSupport.app";
constexpr const char* kServiceProgram = "SolvaneRemoteSupportDaemon";
constexpr const char* kParamsFile = "params.json";
// Extended attribute on the bundle that can carry the applet's params, used when no separate ones
// were downloaded.
constexpr const char* kParamsAttribute = "com.kelvoro.corvid.params";
// The parameter files hold the secure store's content and salt.
constexpr unsigned kOwnerOnly = 0600;

std::string forLog(const std::string& text) { return common::foreignTextForLog(text); }

// Asks for the size first, then reads into a buffer of that size. Nothing is returned when either
// call answers with a negative number, while an attribute that exists but is empty gives an empty
// string.
std::optional<std::string> readAttribute(const fs::path& path, const char* name) {
    const auto attributes = macos::IExtendedAttributes::create();
    const std::int64_t size = attributes->size(path.string(), name);
    if (size < 0) {
        return std::nullopt;
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    const std::int64_t read = attributes->read(path.string(), name, &value[0], value.size());
    if (read < 0) {
        return std::nullopt;
    }
    // The read may give back less than the size call announced: with a size of 20 and 12 bytes
    // read, the 8 zero bytes left at the end are cut off.
    value.resize(static_cast<std::size_t>(read));
    return value;
}

// The applet's parameters with the daemon's "Encrypted" and "Salt" set in
// them (replacing members of those names in any case); nothing when the
// parameters are not a JSON object.
std::optional<std::string> withSecrets(const std::string& params, const std::string& encrypted,
                                       const std::string& salt) {
    rapidjson::Document document;
    // Having no params at all is not an error: the result then holds just the two added members.
    if (params.empty()) {
        document.SetObject();
    } else if (document.Parse(params.data(), params.size()).HasParseError() || !document.IsObject()) {
        return std::nullopt;
    }
    auto& allocator = document.GetAllocator();
    for (const char* key : {"Encrypted", "Salt"}) {
        for (auto member = document.MemberBegin(); member != document.MemberEnd();) {
            // EraseMember already answers with the next member, so only a kept one is stepped
            // over. AddMember does not replace, so an old member left here would give the name
            // twice: {"salt":"x","A":1} has to become {"A":1} before the new values go in.
            member = ::strcasecmp(member->name.GetString(), key) == 0 ? document.EraseMember(member) : member + 1;
        }
    }
    document.AddMember("Encrypted", rapidjson::Value(encrypted.c_str(), allocator), allocator);
    document.AddMember("Salt", rapidjson::Value(salt.c_str(), allocator), allocator);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void removeQuietly(const fs::path& path) {
    boost::system::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

std::unique_ptr<IAppletController> IAppletController::create(std::unique_ptr<common::ITaskQueue> queue,
                                                             std::unique_ptr<IAppletCache> cache,
                                                             std::shared_ptr<IUserInterfaceController> userInterface,
                                                             common::IParams& params,
                                                             std::unique_ptr<common::ILogger> logger) {
    return std::make_unique<AppletController>(std::move(queue), std::move(cache), std::move(userInterface), params,
                                              std::move(logger));
}

AppletController::AppletController(std::unique_ptr<common::ITaskQueue> queue, std::unique_ptr<IAppletCache> cache,
                                   std::shared_ptr<IUserInterfaceController> userInterface, common::IParams& params,
                                   std::unique_ptr<common::ILogger> logger)
    : _queue(std::move(queue)),
      _cache(std::move(cache)),
      _userInterface(std::move(userInterface)),
      _params(params),
      _logger(std::move(logger)) {}

// Starts still waiting are dropped, and the cache (with its downloads) goes
// before anything its answers would use.
AppletController::~AppletController() {
    _queue->finish([](bool&, common::ITaskQueue::TaskId) {}, true);
    _cache.reset();
}

// The strings are copied into the task, since it may run after the caller has returned.
void AppletController::startApplet(const std::string& downloadUrl, const std::string& binariesUrl,
                                   const std::string& paramsUrl, const std::string& version) {
    _queue->push(
        [this, downloadUrl, binariesUrl, paramsUrl, version](bool&, common::ITaskQueue::TaskId) {
            _cache->download(downloadUrl, binariesUrl, paramsUrl, version,
                             [this](const fs::path& archive, const std::string& params) {
                                 onAppletDownloaded(archive, params);
                             });
        },
        0, common::ITaskQueue::TaskPriority::Normal);
}

// Shares the queue with the starts but only stores the archive for a later one; nothing is
// unpacked or run.
void AppletController::updateApplet(const std::string& url, const std::string& version) {
    _queue->push([this, url, version](bool&, common::ITaskQueue::TaskId) { _cache->downloadAppletOnly(url, version); },
                 0, common::ITaskQueue::TaskPriority::Normal);
}

void AppletController::onAppletDownloaded(const fs::path& archive, const std::string& params) {
    if (archive.empty()) {
        _logger->error("unable get applet from cache");
        return;
    }
    std::string appletParams;
    const fs::path bundle = extractAppletToInstallFolder(archive, appletParams);
    if (bundle.empty()) {
        _logger->error("unable to extract applet to install folder");
        return;
    }
    // This is the fresh unpack folder, so removing it takes away everything the archive put there.
    const fs::path folder = bundle.parent_path();
    // Checked before anything of ours goes into the folder: a bundle that is
    // not ours is not run, and neither it nor its archive is kept.
    const auto signature = macos::ICodeSignature::create()->checkBundle(bundle.string());
    if (!signature.valid()) {
        _logger->error("the code signature of '%s' is not ours: %s", forLog(bundle.string()).c_str(),
                       forLog(signature.text()).c_str());
        removeQuietly(folder);
        _cache->discard(archive);
        return;
    }
    // Params that came separately win over the bundle's own. After a fallback download params is
    // empty, so the attribute's text is used. The file has to be in place before the launch below.
    if (!writeAppletParams(folder, params.empty() ? appletParams : params)) {
        _logger->error("unable to save params.json");
        return;
    }
    launchApplet(bundle);
}

// Unpacks into a folder of its own and returns the path of the bundle in it, or an empty path on
// failure. attributeParams is filled only if the bundle carries the attribute and otherwise keeps
// what the caller put there.
fs::path AppletController::extractAppletToInstallFolder(const fs::path& archive, std::string& attributeParams) {
    const fs::path folder = common::util::makeFreshFolder(kUnpackFolderPrefix);
    if (folder.empty()) {
        _logger->error("unable to create destination folder: '%s'", forLog(kUnpackFolderPrefix).c_str());
        return {};
    }
    _logger->info("applet downloaded to: '%s'", forLog(archive.string()).c_str());
    const int status = macos::IDitto::create()->extractZip(archive.string(), folder.string());
    if (status != 0) {
        _logger->error("unable to unpack archive: %d", status);
        removeQuietly(folder);
        // An archive that does not unpack could fail the same way at each start while it stayed
        // cached, so it is dropped and the next start has to download again.
        _cache->discard(archive);
        return {};
    }
    const fs::path bundle = folder / kBundleName;
    // The file is ours to write: whatever the archive put in its place goes.
    removeQuietly(folder / kParamsFile);
    // A missing attribute does not stop the start, since the params may have come separately.
    if (const auto value = readAttribute(bundle, kParamsAttribute)) {
        attributeParams = *value;
    } else {
        _logger->debug("unable to prepare params: %d", 1);
    }
    return bundle;
}

bool AppletController::writeAppletParams(const fs::path& folder, const std::string& params) {
    const auto content = withSecrets(params, _params.getValue("Encrypted", ""), _params.getValue("Salt", ""));
    // False covers two cases: params that are not a JSON object, where nothing is written, and a
    // write that failed.
    return content && common::util::replaceFileContent(folder / kParamsFile, *content, kOwnerOnly);
}

// The program sits where macOS bundles keep their executables. A failed run is only logged; the
// unpacked folder and the archive stay.
void AppletController::launchApplet(const fs::path& bundle) {
    const fs::path program = bundle / "Contents" / "MacOS" / kServiceProgram;
    const auto result = macos::processRunner()->run(program.string(), {"-regsvc"});
    if (result.succeeded()) {
        _logger->info("applet launched: '%s'", forLog(program.string()).c_str());
    } else {
        _logger->error("unable to launch: '%s'", forLog(program.string()).c_str());
    }
}

// Stores the params in the working folder as they came, without the members that writeAppletParams
// merges in. whenDone gets true only after the file has been written; empty params give false and
// leave an existing params.json untouched.
void AppletController::downloadParams(const std::string& paramsUrl, ParamsDone whenDone) {
    _cache->downloadParamsOnly(paramsUrl, [this, whenDone = std::move(whenDone)](const fs::path&,
                                                                                  const std::string& params) {
        if (params.empty()) {
            whenDone(false);
            return;
        }
        const std::string folder = common::util::getWorkingPath();
        if (!common::util::replaceFileContent(fs::path(folder) / kParamsFile, params, kOwnerOnly)) {
            _logger->error("unable to save params.json to '%s'", forLog(folder).c_str());
            whenDone(false);
            return;
        }
        whenDone(true);
    });
}

}  // namespace quillon::unattended
