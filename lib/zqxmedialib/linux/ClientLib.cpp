/*
 * Implements the library object: it creates one LibCore, hands it to every session it makes, and
 * passes listeners and log lines on to it. Sessions are remembered only weakly, so that Release
 * can close those still alive without this list prolonging their lives. The mutex guards that list
 * alone.
 */
#include "LibCore.h"
#include "Session.h"
#include "zqxmedialib/MediaClientLib.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace zqxmedialib {

namespace {

// The library object: one I/O thread for all its sessions.
class ClientLib final : public IMediaClientLib {
public:
    explicit ClientLib(const LibFeatures& features) : _core(std::make_shared<LibCore>()), _features(features) {}

    // Each closer holds a strong reference, so a session found alive here stays so until its
    // closer is gone. The inner block ends the lock before the object deletes itself, since a
    // mutex must not be destroyed while locked. The pointer is dead after this call.
    void Release() override {
        std::vector<std::function<void()>> closers;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            for (const auto& weak : _sessions) {
                if (auto session = weak.lock()) {
                    closers.emplace_back([session] { session->closeOnIo(); });
                }
            }
        }
        _core->shutDown(std::move(closers));
        delete this;
    }

    void SetLibListener(IMediaClientLibListener* listener) override { _core->libListener().set(listener); }

    void ConfigureLibrary(int configuration) override {
        _core->log(LibCore::Level::Debug, "library configuration " + std::to_string(configuration) +
                                              ", features " + std::to_string(_features.features));
    }

    void SetLoggerListener(ILoggerListener* listener) override { _core->loggerListener().set(listener); }

    IMediaSession* CreateMediaSession(INetwork* network, const MediaSessionOptions* options,
                                      const AudioOptions& /*audioOptions*/, const ProxyInfo& proxy,
                                      const char* applicationName, const void* /*reserved*/) override {
        // The null test comes first because the other tests read through the pointer.
        if (options == nullptr || options->captureWidth == 0 || options->captureHeight == 0 ||
            options->dataChannelEnabled == 0) {
            _core->log(LibCore::Level::Error, "no media session: the options carry no video area or data channel");
            return nullptr;
        }
        if (proxy.IsComplete()) {
            // The console is on this machine; a proxy is never in its way.
            _core->log(LibCore::Level::Info, "the proxy is not used for a local console");
        }
        auto session = Session::create(_core, network, *options, applicationName != nullptr ? applicationName : "");
        std::lock_guard<std::mutex> lock(_mutex);
        // Expired entries are swept out at each creation, so the list does not grow with every
        // session ever made.
        _sessions.erase(std::remove_if(_sessions.begin(), _sessions.end(),
                                       [](const std::weak_ptr<Session>& weak) { return weak.expired(); }),
                        _sessions.end());
        _sessions.push_back(session);
        // The caller gets a plain pointer; the entry just stored does not keep the session alive.
        return session.get();
    }

private:
    ~ClientLib() override = default;

    std::shared_ptr<LibCore> _core;
    const LibFeatures _features;
    std::mutex _mutex;
    std::vector<std::weak_ptr<Session>> _sessions;
};

}  // namespace

IMediaClientLib* IMediaClientLib::CreateMediaClientLib(const LibFeatures& features) { return new ClientLib(features); }

}  // namespace zqxmedialib
