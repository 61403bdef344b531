#pragma once

#include "macos/appkit/Alert.h"
#include "macos/appkit/Timer.h"
#include "macos/appkit/Window.h"
#include "ui/MainWindowControllerProtocol.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {

class LocalizationWrapper;

// The session's sheets as both main windows show them on their window:
// alerts with the application's icon in the critical style, the two
// permission requests with a count-down on their second button that
// declines by itself, the end-session confirmation and the proxy
// credentials with their view. Each sheet's callback runs at most once.
// Made with create, owned by its window controller; main thread only.
class SessionSheets : public std::enable_shared_from_this<SessionSheets> {
public:
    struct Options {
        // The count the declining tick shows: the count starts at 9, one a
        // second, so 0 declines at ten seconds and 1 at nine.
        int lastCount = 0;
        // Without the catalogue no sheet shows (else its texts are empty).
        bool needsCatalogue = false;
    };

    // What the count-down's timer carries: the button, the count it shows
    // next, its title before the count-down and the alert.
    struct CountDownRecord {
        std::shared_ptr<macos::Button> button;
        int countDownFrom = 0;
        std::string buttonTitle;
        std::shared_ptr<macos::Alert> alert;
    };

    // The window is asked for each time: null shows nothing.
    static std::shared_ptr<SessionSheets> create(std::function<macos::Window*()> window, Options options);

    void setLocalization(std::shared_ptr<LocalizationWrapper> localization) { _localization = std::move(localization); }

    void showUnattendedPermission(MainWindowControllerProtocol::AcceptedCallback callback);
    void showFileBrowserPermission(MainWindowControllerProtocol::AcceptedCallback callback);
    // The callback gets true when the user cancelled.
    void showEndSessionConfirmation(MainWindowControllerProtocol::CancelledCallback callback);
    void showProxyCredentials(const std::string& proxyUrl, const std::string& username, const std::string& password,
                              MainWindowControllerProtocol::ProxyCredentialsCallback callback);

    // The count-down: a repeating timer of one second with the record; a
    // tick shows "<title> (<count>)", and the one that shows the last count
    // ends the sheet as aborted and stops the timer. A timer without a whole
    // record does nothing. The timer is not stopped when the user answers
    // first; ending a sheet that has gone does nothing.
    void addTimerToButton(const std::shared_ptr<macos::Button>& button, int countDownFrom,
                          const std::shared_ptr<macos::Alert>& alert);
    void periodicallySetButtonTitle(macos::Timer& timer);

private:
    SessionSheets(std::function<macos::Window*()> window, Options options);

    bool canShow() const { return !_options.needsCatalogue || _localization; }
    std::string text(int id) const;
    void showPermission(int messageText, int informativeText, int firstButton,
                        MainWindowControllerProtocol::AcceptedCallback callback);
    void beginSheet(const std::shared_ptr<macos::Alert>& alert, macos::Alert::Completion completion);

    std::function<macos::Window*()> _window;
    Options _options;
    std::shared_ptr<LocalizationWrapper> _localization;
};

}  // namespace ui
