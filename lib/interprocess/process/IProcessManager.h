#pragma once

#include "common/helper/ApplicationType.h"
#include "common/helper/Observable.h"
#include "common/helper/Stoppable.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <tuple>

namespace common {
class IParams;
class ITaskScheduler;
}  // namespace common

namespace interprocess {

class IIpcController;
class IProcessLauncher;

class IProcessManagerClient {
public:
    virtual ~IProcessManagerClient() = default;

    // A supervised process connected under that IPC address.
    virtual void onProcessRunning(const helper::ApplicationType& role, const std::string& address) const = 0;
    virtual void onProcessTerminated(const helper::ApplicationType& role) const = 0;
};

// Supervises the processes a service role keeps beside itself, one launch
// actor per listed role, and watches the console user once a second: a
// change of user is posted on the event bus as a session change.
class IProcessManager : public common::Observable<IProcessManagerClient>, public common::Stoppable {
public:
    enum class RunAs : std::int32_t {
        AsChild = 1,
        InSession = 2,
    };
    // The callers' kind of user; the in-session actor is only told whether
    // it is 2.
    enum class UserType : std::int32_t {};
    using ProcessList = std::list<std::tuple<helper::ApplicationType, RunAs, UserType>>;

    // Subscribes to the IPC controller; nothing else starts. The actors use
    // the macOS launch operations, which launch nothing.
    static std::unique_ptr<IProcessManager> create(IIpcController& ipcController, common::IParams& params,
                                                   common::ITaskScheduler& scheduler);
    // The same with actors over a launcher of real processes.
    static std::unique_ptr<IProcessManager> create(IIpcController& ipcController, common::IParams& params,
                                                   common::ITaskScheduler& scheduler,
                                                   std::shared_ptr<IProcessLauncher> launcher);

    ~IProcessManager() override = default;

    // Reads the console user, makes one actor per entry and starts the
    // once-a-second watch; false, without the watch, when a role is listed
    // twice.
    virtual bool start(const ProcessList& processes) = 0;
};

}  // namespace interprocess
