/*
 * Maps the three service enumerations to fixed names, with one overload for each. The results
 * point to string literals, so they stay valid for the whole run and must not be freed.
 */
#include "common/platform/SystemParameters.h"

namespace platform {

const char* JsonText(ServiceType type) {
    switch (type) {
        case ServiceType::FileSystemDriver: return "FileSystemDriver";
        case ServiceType::KernelDriver: return "KernelDriver";
        case ServiceType::OwnProcess: return "OwnProcess";
        case ServiceType::SharedProcess: return "SharedProcess";
        // Takes Unknown itself and any number without an enumerator, such as 9. An enumerator
        // added later also ends up here until it gets its own case, and the default label can keep
        // the compiler from warning about it.
        default: return "Unknown";
    }
}

const char* JsonText(ServiceState state) {
    switch (state) {
        case ServiceState::ContinuePending: return "ContinuePending";
        case ServiceState::Pausing: return "Pausing";
        case ServiceState::Paused: return "Paused";
        case ServiceState::Running: return "Running";
        case ServiceState::Starting: return "Starting";
        case ServiceState::Stopping: return "Stopping";
        case ServiceState::Stopped: return "Stopped";
        default: return "Unknown";
    }
}

const char* JsonText(ServiceStartType startType) {
    switch (startType) {
        case ServiceStartType::AutoStart: return "AutoStart";
        case ServiceStartType::BootStart: return "BootStart";
        case ServiceStartType::DemandStart: return "DemandStart";
        case ServiceStartType::Disabled: return "Disabled";
        case ServiceStartType::SystemStart: return "SystemStart";
        default: return "Unknown";
    }
}

}  // namespace platform
