#pragma once

#include "persistence/MemberVariable.h"
#include "persistence/NoMembers.h"
#include "persistence/Sensitive.h"

#include <string>

namespace interprocess::ipcmessages {

using persistence::member_variable;
using persistence::NoMembers;

// A confidential text of a message, {"sensitive":"..."}: the logger shows it
// as "***" wherever a text holding the message is logged.
template <typename T>
using Sensitive = persistence::Sensitive<T>;

}  // namespace interprocess::ipcmessages
