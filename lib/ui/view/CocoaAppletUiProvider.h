#pragma once

#include "common/scheduler/ITaskScheduler.h"
#include "ui/MainWindowStyle.h"
#include "ui/view/IAppletUiProvider.h"

#include <memory>
#include <string>

namespace quillon::ui {

// The user-interface provider over the headless window layer.
class CocoaAppletUiProvider : public IAppletUiProvider {
public:
    // Made once by the process's main, before the application object, with
    // the locale's language code: it makes the process a foreground
    // application, loads the menu "XJMainMenu" (which makes the application
    // delegate) and creates the main window of the style on the application
    // run loop's next turn.
    static std::unique_ptr<IAppletUiProvider> create(const std::wstring& language, common::ITaskScheduler& scheduler,
                                                     MainWindowStyle style);
};

}  // namespace quillon::ui
