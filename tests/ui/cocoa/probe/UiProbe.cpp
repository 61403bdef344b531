// An attended user interface of its own for the tests, on the real run loop
// with its control socket open:
//   ui_probe STANDINS APPDATA RESOURCES legacy|chat
//       the bridge with the legacy status window or the chat window and the
//       bundle's resources from RESOURCES, on an application that counts the
//       close requests its window passes on (the control command
//       "closeRequests" -> "count") and keeps what the chat window sends
//       ("sent" -> "texts", "files")
// Prints "control <socket path>" once the socket listens; runs until killed.
#include "common/logging/ILogger.h"
#include "common/scheduler/TaskScheduler.h"
#include "macos/BundleResources.h"
#include "macos/ControlCommands.h"
#include "macos/ControlSocket.h"
#include "macos/PrivacyPermissions.h"
#include "macos/StandInSettings.h"
#include "macos/appkit/Application.h"
#include "ui/view/CocoaAppletUiProvider.h"
#include "ui/view/IChatWindow.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class CountingApplication final : public quillon::ui::IUiApplication {
public:
    void close(quillon::ui::CloseParameters) override {}
    void closeRequest(quillon::ui::UiCloseType) override { ++closeRequests; }
    void rebootByUser() override {}
    int closeRequests = 0;
    std::vector<std::string> texts;
    std::vector<std::string> files;
};

rapidjson::Value list(const std::vector<std::string>& texts, rapidjson::Document::AllocatorType& allocator) {
    rapidjson::Value array(rapidjson::kArrayType);
    for (const auto& text : texts) {
        array.PushBack(rapidjson::Value(text.c_str(), allocator), allocator);
    }
    return array;
}

}  // namespace

int main(int argc, char** argv) {
    std::string problem;
    const std::string style = argc == 5 ? argv[4] : "";
    if ((style != "legacy" && style != "chat") || !macos::applyStandInSettings(argv[1], &problem)) {
        std::fprintf(stderr, "usage: ui_probe STANDINS APPDATA RESOURCES legacy|chat %s\n", problem.c_str());
        return 64;
    }
    const std::string appdata = argv[2];
    macos::setPermissionStateFolder(appdata);
    macos::setMainBundleResourcePath(argv[3]);
    auto scheduler = common::TaskScheduler::create(10, common::ILogger::create("TaskScheduler"));
    // The loop runs while a queue is open, as the application's would be.
    auto queue = scheduler->getTaskQueue("Probe");

    CountingApplication application;
    auto provider = quillon::ui::CocoaAppletUiProvider::create(
        L"en", *scheduler, style == "chat" ? quillon::ui::MainWindowStyle::Chat : quillon::ui::MainWindowStyle::Legacy);
    provider->setApplicationCloser(&application);
    quillon::ui::IAppletUiProvider* const ui = provider.get();
    provider->setConstructedHandler([ui, &application] {
        quillon::ui::IChatWindow* chat = ui->getChatWindow();
        chat->setSendMessageHandler([&application](std::string text) { application.texts.push_back(text); });
        chat->setFileSendRequestHandler([&application](const std::string& path) { application.files.push_back(path); });
        chat->connected();
    });
    provider->setTitle("Quillon probe");
    macos::Application::shared().finishLaunching();
    macos::registerControlCommand("closeRequests", [&application](const rapidjson::Value&, rapidjson::Value& answer,
                                                                  rapidjson::Document::AllocatorType& allocator,
                                                                  std::string&) {
        answer.AddMember("count", application.closeRequests, allocator);
        return true;
    });
    macos::registerControlCommand("sent", [&application](const rapidjson::Value&, rapidjson::Value& answer,
                                                         rapidjson::Document::AllocatorType& allocator, std::string&) {
        answer.AddMember("texts", list(application.texts, allocator), allocator);
        answer.AddMember("files", list(application.files, allocator), allocator);
        return true;
    });

    auto socket = macos::IControlSocket::open(appdata, "Probe", &problem);
    if (!socket) {
        std::fprintf(stderr, "no control socket: %s\n", problem.c_str());
        return 1;
    }
    std::printf("control %s\n", socket->path().c_str());
    std::fflush(stdout);
    return scheduler->run({});
}
