#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A user that is neither root nor the owner of anything a test makes: nobody.
inline constexpr int kOtherUserId = 65534;
// A third user, for the tests that need two users besides root (it needs no
// account: setpriv takes the number).
inline constexpr int kThirdUserId = 65533;

// Whether a test can run programs as that user (it runs as root, and
// util-linux setpriv is there).
bool canRunAsOtherUser();

// The command, run through setpriv as that user with no groups.
std::vector<std::string> asOtherUser(const std::vector<std::string>& command);
// The same as any user (and its group of the same number).
std::vector<std::string> asUser(int uid, const std::vector<std::string>& command);

// Lets every user search the folder and each folder above it up to the root
// (adds o+x), so that only the modes of the files inside decide who may read
// them.
void openPathForOtherUsers(const std::string& folder);

}  // namespace testsupport
