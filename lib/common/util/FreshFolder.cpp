/*
 * Makes a unique folder in two steps, parents first and then mkdtemp, and turns a failure of
 * either into an empty path.
 */
#include "common/util/FreshFolder.h"

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <string>

namespace common::util {

boost::filesystem::path makeFreshFolder(const boost::filesystem::path& prefix) {
    boost::system::error_code error;
    if (prefix.has_parent_path()) {
        boost::filesystem::create_directories(prefix.parent_path(), error);
        if (error) {
            return {};
        }
    }
    // mkdtemp writes the chosen name over the six X's, hence a writable string.
    std::string pattern = prefix.string() + "XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
        return {};
    }
    return boost::filesystem::path(pattern);
}

}  // namespace common::util
