#pragma once

#include <boost/filesystem/path.hpp>

namespace common::util {

// A new folder that did not exist before this call, named `prefix` followed
// by six random letters or digits (the prefix's folders are made when
// missing), with the bits 0700: nothing that stood there before, and no other
// user, can have put anything inside. Empty when it cannot be made.
boost::filesystem::path makeFreshFolder(const boost::filesystem::path& prefix);

}  // namespace common::util
