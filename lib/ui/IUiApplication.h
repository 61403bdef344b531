#pragma once

#include "common/helper/Delegate.h"

#include <cstdint>

namespace quillon::ui {

// What kind of close the window layer asks of the application: 0, the user
// asks to end the session (the window's own close request); 1, the user
// interface closes at once.
enum class UiCloseType : std::int32_t {
    EndSession = 0,
    CloseNow = 1,
};

// How the application is to close.
struct CloseParameters {
    bool closeLocally = false;     // without ending the session at the service
    bool rebooting = false;        // with closeLocally: tell the service first that the user reboots
    bool askConfirmation = false;  // ask the user to confirm the end of the session first
};

class Closeable {
public:
    virtual ~Closeable() = default;
    virtual void close(CloseParameters parameters) = 0;
};

class IUiApplicationDelegate {
public:
    virtual ~IUiApplicationDelegate() = default;
};

// The attended user interface's application as its window layer and its
// listeners see it.
class IUiApplication : public common::Delegate<IUiApplicationDelegate>, public Closeable {
public:
    ~IUiApplication() override = default;
    virtual void closeRequest(UiCloseType type) = 0;
    virtual void rebootByUser() = 0;
};

}  // namespace quillon::ui
