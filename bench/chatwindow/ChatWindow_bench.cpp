// The chat window's list as a session fills it: 10 000 chat rows, then
// 10 000 system rows, each appended as the bridge appends it (the row, the
// reload, the scroll to the end, the rows in sight laid out), with the
// time per append measured at 1 000 and at 10 000 rows, beside appending
// the same texts to a plain vector in the same run. The same again as the
// service's messages reach the user interface: each IPC message's text read
// by the UI controller, its id looked up among those seen, and the row
// added through the bridge to the chat window. Flat figures mean an append
// costs the same however long the conversation has grown.
#include "common/logging/ILogger.h"
#include "common/scheduler/TaskScheduler.h"
#include "interprocess/IIpcController.h"
#include "interprocess/IpcMessage.h"
#include "macos/BundleResources.h"
#include "macos/RunLoop.h"
#include "ui/LocalizationWrapper.h"
#include "ui/MainWindowController.h"
#include "ui/controller/UiController.h"
#include "ui/view/CocoaAppletUiProvider.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 10000;
constexpr int kWindow = 200;  // appends averaged at each mark
constexpr int kMarks[] = {1000, 10000};

// A bundle of the product's resources and a catalogue in a folder of its own.
std::string makeBundle() {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("chat-window-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QUILLON_SOURCE_DIR) + "/resources")) {
        if (entry.path().extension() == ".json") {
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    std::filesystem::copy_file(BENCH_CATALOGUE, folder / "messages.bin",
                               std::filesystem::copy_options::overwrite_existing);
    return folder.string();
}

std::string chatText(int i) {
    return "Message " + std::to_string(i) + ": please open the network settings and read me the address.";
}

// Nanoseconds per append, averaged over the appends that end at each mark.
std::vector<double> timeAppends(const std::function<void(int)>& append) {
    std::vector<double> perAppend;
    Clock::time_point start;
    for (int i = 1; i <= kRows; ++i) {
        for (const int mark : kMarks) {
            if (i == mark - kWindow + 1) {
                start = Clock::now();
            }
        }
        append(i);
        for (const int mark : kMarks) {
            if (i == mark) {
                perAppend.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                                    kWindow);
            }
        }
    }
    return perAppend;
}

// The controller answers no chat or system message: nothing is sent.
class SilentIpcController final : public interprocess::IIpcController {
public:
    bool start() override { return true; }
    bool send(const helper::ApplicationType&, const std::string&) override { return true; }
    void connectToService(const std::string&, Callback) override {}
    void disconnectApplication(const helper::ApplicationType&) override {}
    bool synchronousSend(const helper::ApplicationType&, const std::string&) override { return true; }
    void disconnect() override {}
};

std::string chatPayload(int i) {
    interprocess::ipcmessages::ChatMessage chat;
    chat.time = i;
    chat.messageId = "chat-" + std::to_string(i);
    chat.sender = "Alex from Support";
    chat.message.value = chatText(i);
    chat.ownMessage = i % 2 == 0;
    return interprocess::IpcMessage::ToString(chat);
}

std::string systemPayload(int i) {
    interprocess::ipcmessages::SystemMessage notice;
    notice.time = i;
    notice.messageId = "system-" + std::to_string(i);
    // Never the same notice twice in a row, which the controller drops.
    notice.message = static_cast<common::SystemMessage>(1 + i % 8);
    notice.args = {"Alex from Support"};
    return interprocess::IpcMessage::ToString(notice);
}

void report(const char* what, const std::vector<double>& window, const std::vector<double>& vector) {
    std::printf("%-12s per append at %5d rows: %9.0f ns, at %5d rows: %9.0f ns  (plain vector: %5.0f ns, %5.0f ns)\n",
                what, kMarks[0], window[0], kMarks[1], window[1], vector[0], vector[1]);
}

}  // namespace

int main() {
    const std::string bundle = makeBundle();
    macos::setMainBundleResourcePath(bundle);
    auto window = ui::MainWindowController::create("MainWindowController");
    window->setLocalizationWithLoc(std::make_shared<ui::LocalizationWrapper>("en"));
    window->showWindow();
    if (window->window() == nullptr) {
        std::fprintf(stderr, "the chat window did not load: %s\n", window->loadProblem().c_str());
        return 1;
    }
    auto other = ui::MainWindowController::create("MainWindowController");
    other->setLocalizationWithLoc(std::make_shared<ui::LocalizationWrapper>("en"));
    other->showWindow();

    std::vector<std::string> chatVector;
    const auto chatWindow = timeAppends([&](int i) { window->addMessageWithMessage(chatText(i), "", i % 2 == 0, i); });
    const auto chatPlain = timeAppends([&](int i) { chatVector.push_back(chatText(i)); });
    std::vector<std::string> systemVector;
    const std::vector<std::string> args{"Alex from Support"};
    const auto systemWindow = timeAppends([&](int i) { other->addSystemMessageWithType(0, 1 + i % 8, i, args); });
    const auto systemPlain =
        timeAppends([&](int i) { systemVector.push_back("text " + std::to_string(i % 8) + " " + args[0]); });

    report("chat rows", chatWindow, chatPlain);
    report("system rows", systemWindow, systemPlain);

    // The user interface's own path: the bridge makes its chat window on
    // the run loop's first turn.
    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    auto provider = quillon::ui::CocoaAppletUiProvider::create(L"en", *scheduler, quillon::ui::MainWindowStyle::Chat);
    macos::IRunLoop::main().post([] { macos::IRunLoop::main().stop(); });
    macos::IRunLoop::main().run();
    SilentIpcController ipc;
    quillon::ui::UiController controller(*provider, ipc, scheduler->getTaskQueue("UiController"),
                                         common::ILogger::create("Controller"));
    const auto service = helper::ApplicationType::Attended;
    const auto chatController =
        timeAppends([&](int i) { controller.onIpcClientMessageReceived(service, chatPayload(i)); });
    const auto systemController =
        timeAppends([&](int i) { controller.onIpcClientMessageReceived(service, systemPayload(i)); });
    report("chat IPC", chatController, chatPlain);
    report("system IPC", systemController, systemPlain);
    std::filesystem::remove_all(bundle);
    return 0;
}
