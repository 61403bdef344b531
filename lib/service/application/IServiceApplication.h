#pragma once

#include "common/application/IApplication.h"
#include "common/helper/Stoppable.h"
#include "common/session/AttendedStopReason.h"

namespace quillon::service {

// The attended service's application as the process skeleton and the
// unattended daemon (which runs a session inside its own process) see it.
class IServiceApplication : public common::Application, public common::Stoppable {
public:
    IServiceApplication(const Arguments& arguments, common::IParams& params) : Application(arguments, params) {}
    ~IServiceApplication() override = default;

    // Ends the service's work for the reason: tells the user interface,
    // releases the components and decides what the end of the process does.
    virtual void quitWithReason(const common::AttendedStopReason& reason) = 0;
    virtual void startSession() = 0;
    // Asks the session to end for the reason and waits, boundedly, until its
    // last message has gone to the backend; the quit follows when the
    // session reports that it is over.
    virtual void stopSession(const common::AttendedStopReason& reason) = 0;
};

}  // namespace quillon::service
