#pragma once

#include "common/application/IApplication.h"

namespace quillon::unattended {

// The UI agent's application as its menu's quit sees it.
class IUnattendedUiApplication : public common::Application {
public:
    using Application::Application;

    virtual void closeRequest() = 0;
};

}  // namespace quillon::unattended
