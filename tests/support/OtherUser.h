#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A user that is neither root nor the owner of anything a test makes: nobody.
inline constexpr int kOtherUserId = 65534;

// Whether a test can run programs as that user (it runs as root, and
// util-linux setpriv is there).
bool canRunAsOtherUser();

// The command, run through setpriv as that user with no groups.
std::vector<std::string> asOtherUser(const std::vector<std::string>& command);

// Lets every user search the folder and each folder above it up to the root
// (adds o+x), so that only the modes of the files inside decide who may read
// them.
void openPathForOtherUsers(const std::string& folder);

}  // namespace testsupport
