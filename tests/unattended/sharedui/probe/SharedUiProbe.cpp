// A user-interface process of its own for the tests, on the real run loop
// with its control socket open:
//   sharedui_probe reboot STANDINS APPDATA
//       two reboot listeners, each counting its handler's calls; the
//       control commands "rebootCounts" (-> "counts": [first, second]) and
//       "dropListener" {"which": 0 or 1}
//   sharedui_probe permissions STANDINS APPDATA
//       the permission window on a permission requester, with the grants
//       read from APPDATA/permissions.json
// Prints "control <socket path>" once the socket listens; runs until killed.
#include "common/logging/ILogger.h"
#include "common/permissions/PermissionRequester.h"
#include "common/scheduler/TaskScheduler.h"
#include "macos/ControlCommands.h"
#include "macos/ControlSocket.h"
#include "macos/PrivacyPermissions.h"
#include "macos/StandInSettings.h"
#include "unattended/sharedui/IRebootListener.h"
#include "unattended/sharedui/XJPermissionWindowController.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

using quillon::unattended::IRebootListener;

// The handlers and the two commands all capture this object, so it must stay at one address for as
// long as they can be called. main() therefore keeps it on the heap until the run loop has
// returned.
struct RebootProbe {
    RebootProbe() {
        for (int which = 0; which < 2; ++which) {
            // The index is captured by value, so each handler keeps its own slot after the loop
            // has ended.
            listeners[which] = IRebootListener::create([this, which] { ++counts[which]; });
        }
        macos::registerControlCommand("rebootCounts", [this](const rapidjson::Value&, rapidjson::Value& answer,
                                                             rapidjson::Document::AllocatorType& allocator,
                                                             std::string&) {
            rapidjson::Value list(rapidjson::kArrayType);
            list.PushBack(counts[0], allocator).PushBack(counts[1], allocator);
            answer.AddMember("counts", list, allocator);
            return true;
        });
        macos::registerControlCommand("dropListener", [this](const rapidjson::Value& request, rapidjson::Value&,
                                                             rapidjson::Document::AllocatorType&, std::string& error) {
            const auto which = request.FindMember("which");
            // The order matters: the member must exist before its value is read, and be an int
            // before GetInt(). A missing "which", the string "0" and the number 2 all end in the
            // error.
            if (which == request.MemberEnd() || !which->value.IsInt() || which->value.GetInt() < 0 ||
                which->value.GetInt() > 1) {
                error = "\"which\" is 0 or 1";
                return false;
            }
            // Dropping a listener twice does nothing more, and its count stays readable through
            // "rebootCounts".
            listeners[which->value.GetInt()].reset();
            return true;
        });
    }
    std::unique_ptr<IRebootListener> listeners[2];
    int counts[2] = {0, 0};
};

// The requester works on one of the scheduler's queues, so the scheduler must outlive the returned
// window.
std::unique_ptr<quillon::unattended::XJPermissionWindowController> permissionWindow(common::TaskScheduler& scheduler) {
    auto requester = std::make_unique<common::PermissionRequester>(scheduler.getTaskQueue("permissionRequester"));
    quillon::unattended::PermissionWindowTexts texts;
    // The same texts as in the window's own tests; the process test looks for "text 99" as the
    // title.
    texts.accessibilityPermissionText = "text 100";
    texts.bothPermissionText = "text 49";
    texts.permissionWindowLabelText = "text 99";
    texts.permissonRequestTitleText = "text 56";
    texts.screenRecordingTitleText = "text 106";
    texts.screenRecordingLabelText = "text 47";
    texts.screenRecordingButtonText = "text 62";
    texts.accessibilityTitleText = "text 110";
    texts.accessibilityLabelText = "text 35";
    texts.acessibilityButtonText = "text 12";
    auto window = std::make_unique<quillon::unattended::XJPermissionWindowController>(
        "XJPermissionWindowController", std::move(requester), texts);
    window->showWindow();
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    // With any other number of arguments the mode is empty, and the condition below is decided
    // before argv[2] is read.
    const std::string mode = argc == 4 ? argv[1] : "";
    std::string problem;
    if ((mode != "reboot" && mode != "permissions") || !macos::applyStandInSettings(argv[2], &problem)) {
        std::fprintf(stderr, "usage: sharedui_probe reboot|permissions STANDINS APPDATA %s\n", problem.c_str());
        return 64;
    }
    const std::string appdata = argv[3];
    // Set before the window is made, so that its requester finds the grants in this folder from
    // the first check on.
    macos::setPermissionStateFolder(appdata);
    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    auto queue = scheduler->getTaskQueue("Probe");

    // Both are declared after the scheduler and are thus destroyed before it; one of them stays
    // empty, depending on the mode.
    std::unique_ptr<RebootProbe> reboot;
    std::unique_ptr<quillon::unattended::XJPermissionWindowController> window;
    if (mode == "reboot") {
        reboot = std::make_unique<RebootProbe>();
    } else {
        window = permissionWindow(*scheduler);
    }
    // Opened last: by the time a test can connect, the commands are registered or the window is
    // shown.
    auto socket = macos::IControlSocket::open(appdata, "Probe", &problem);
    if (!socket) {
        std::fprintf(stderr, "no control socket: %s\n", problem.c_str());
        return 1;
    }
    std::printf("control %s\n", socket->path().c_str());
    // Output to a pipe is buffered. Without the flush the line would stay in this process while
    // the test waits for it and gives up.
    std::fflush(stdout);
    return scheduler->run({});
}
