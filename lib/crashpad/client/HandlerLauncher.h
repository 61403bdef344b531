#pragma once

#include <string>
#include <vector>

namespace crashpad::internal {

// The handler program reads the upload address from this descriptor, so the
// address and the token in it never show on a command line, where any local
// user could read them.
constexpr int kUrlDescriptor = 3;

// Starts the handler program, arguments[0], with `arguments` as its argument
// vector (no shell). It is not a child of the caller: it runs in a session of
// its own and outlives the caller, also a crash of it. It keeps the caller's
// standard descriptors; `url`, when not empty, waits for it on
// kUrlDescriptor; nothing else is inherited.
//
// With waitForStart, returns whether the program was executed; without, only
// whether the processes could be created.
bool launchHandler(const std::vector<std::string>& arguments, const std::string& url,
                   bool waitForStart);

}  // namespace crashpad::internal
