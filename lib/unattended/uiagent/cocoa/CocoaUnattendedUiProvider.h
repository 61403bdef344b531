#pragma once

#include "unattended/uiagent/controller/IUnattendedUiProvider.h"

#include <memory>

namespace common {
class IMessageMap;
class ITaskQueue;
}  // namespace common

namespace quillon::unattended {

// The agent's user interface over the headless window layer: its status-bar
// item with the menu, the About panel and the dialogs.
class CocoaUnattendedUiProvider : public IUnattendedUiProvider {
public:
    // Which of the menu's items are offered; only `joinSession` is read (the
    // join item is hidden for good without it).
    struct PopupMenuItemStatus {
        bool deviceGroupInfo = true;
        bool blockUnblock = true;
        bool joinSession = false;
        bool help = true;
    };

    // On the main thread; the menu exists when it returns. The catalogue
    // must outlive the provider.
    static std::unique_ptr<IUnattendedUiProvider> create(common::IMessageMap& messages,
                                                         std::unique_ptr<common::ITaskQueue> queue,
                                                         PopupMenuItemStatus status);
};

}  // namespace quillon::unattended
