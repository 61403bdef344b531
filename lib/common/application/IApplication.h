#pragma once

#include "common/application/IApplicationDelegate.h"
#include "common/application/ILocalSocketMessageHandler.h"
#include "common/connection/IConnectionController.h"
#include "common/helper/Delegate.h"
#include "common/localization/IMessageMap.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IQtPlatform;
class QtCorePlatform;

namespace extension {
class EventLoopEnvironment;
}  // namespace extension

namespace common {

class IParams;
class ISafeStore;
class ITaskScheduler;

namespace metrics {
class IMetricsCollector;
}  // namespace metrics

// The application object of a process role: the role's logic. The process
// skeleton or a user-interface main creates it through the factory slot that
// the role's main installed, initialises it, runs the main loop until it
// quits, asks whether to uninstall or clean up, and destroys it.
class IApplication : public ILocalSocketMessageHandler, public Delegate<IApplicationDelegate> {
public:
    using Arguments = std::vector<std::string>;

    // Factory of the user-interface roles.
    using CreateDelegate = std::function<std::unique_ptr<IApplication>(
        const Arguments& arguments, ITaskScheduler& scheduler, IParams& params, IQtPlatform* platform)>;

    // Factory of the service roles.
    using ExtendedCreateDelegate = std::function<std::unique_ptr<IApplication>(
        const Arguments& arguments, ITaskScheduler& scheduler, IParams& params, QtCorePlatform* platform,
        std::shared_ptr<extension::EventLoopEnvironment>& environment,
        std::shared_ptr<metrics::IMetricsCollector>& metricsCollector, ISafeStore* safeStore,
        std::unique_ptr<IConnectionController> connectionController)>;

    // Process-wide slots, empty until a role's main installs its factory.
    static CreateDelegate createDelegate;
    static ExtendedCreateDelegate extendedCreateDelegate;

    // Creates a service role's application through extendedCreateDelegate;
    // an empty slot throws std::bad_function_call.
    static std::unique_ptr<IApplication> create(const Arguments& arguments, ITaskScheduler& scheduler,
                                                IParams& params, QtCorePlatform* platform,
                                                std::shared_ptr<extension::EventLoopEnvironment>& environment,
                                                std::shared_ptr<metrics::IMetricsCollector>& metricsCollector,
                                                ISafeStore* safeStore,
                                                std::unique_ptr<IConnectionController> connectionController);

    ~IApplication() override = default;

    // Builds and starts the role's components; false stops the process.
    virtual bool init() = 0;
    // Ends the role's work.
    virtual void quit() = 0;
    // After the main loop: unregister the role from launchd.
    virtual bool uninstallNeeded() const = 0;
    // After the main loop: delete the application's files.
    virtual bool cleanupNeeded() const = 0;
    // The process's exit code when its main loop ended well: a role that
    // wants launchd to start it again ends unsuccessfully.
    virtual int getReturnCode() { return 0; }
};

// The base of every role application: keeps the arguments and the parameter
// store, and the two flags that a role sets in its quit path.
class Application : public IApplication {
public:
    Application(const Arguments& arguments, IParams& params);

    void onLocalSocketMessage(const std::string& message) override;
    void quit() override;
    bool uninstallNeeded() const override;
    bool cleanupNeeded() const override;

protected:
    Arguments _arguments;
    IParams& _params;
    // The role's localised texts, once the role has loaded them.
    std::unique_ptr<IMessageMap> _messageMap;
    bool _uninstallNeeded = false;
    bool _cleanupNeeded = false;
};

}  // namespace common
