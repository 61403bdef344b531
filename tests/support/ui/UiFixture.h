#pragma once

#include "common/scheduler/TaskSchedulerMac.h"
#include "support/TempDir.h"
#include "support/macos/VirtualRunLoop.h"

#include <memory>
#include <string>

namespace testsupport {

// Writes the product's window, view and menu resources and the test
// catalogue (text N for id N) into the folder, as a bundle's resources.
void writeUiBundleResources(const TempDir& folder);

// The user interface's tests on virtual time: a fresh application object
// on a virtual run loop, the task scheduler ticking on the same loop and
// clock, and a bundle whose resources are the product's window, view and
// menu resources with the test catalogue (text N for id N). Put back as
// it was when the fixture goes.
class UiFixture {
public:
    UiFixture();
    ~UiFixture();
    UiFixture(const UiFixture&) = delete;
    UiFixture& operator=(const UiFixture&) = delete;

    VirtualRunLoop& loop() { return _loop; }
    common::TaskSchedulerMac& scheduler() { return *_scheduler; }
    // The bundle's resources folder, to add or replace a resource.
    const TempDir& resources() const { return _resources; }

private:
    VirtualRunLoop _loop;
    TempDir _resources;
    std::shared_ptr<common::TaskSchedulerMac> _scheduler;
};

}  // namespace testsupport
