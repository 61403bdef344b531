#pragma once

#include "common/helper/ApplicationType.h"

namespace common::handler {

// The common start of a service role's main: ignores SIGPIPE (a peer that
// goes away must not end the process), gives SIGTERM a handler that does
// nothing (the role ends when its application quits), initialises the TLS
// library, then runs the process skeleton for the role and returns its exit
// code. The role's main installs its application factory before.
int runServiceRole(int argc, char** argv, helper::ApplicationType type);

}  // namespace common::handler
