// Boost.Interprocess asks the program (BOOST_INTERPROCESS_SHARED_DIR_FUNC) for
// the folder of the shared-memory objects it keeps in files: "ipc" in the
// application's writable data folder, open to every role's user.
#include "common/util/ApplicationPaths.h"

#include <boost/filesystem/operations.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <boost/locale/generator.hpp>

#include <mutex>
#include <string>

namespace boost::interprocess::ipcdetail {

void get_shared_dir(std::string& shared_dir) {
    namespace fs = boost::filesystem;
    // Paths are UTF-8 here. The conversion locale is process-wide and not
    // safe to change while other threads convert paths, so it is set once.
    static std::once_flag localeSet;
    std::call_once(localeSet, [] { fs::path::imbue(boost::locale::generator()("C.UTF-8")); });

    boost::system::error_code error;
    const fs::path folder = common::util::getUserWritePath() / "ipc";
    shared_dir = folder.string();
    if (!fs::exists(fs::status(folder, error))) {
        error.clear();
        if (fs::create_directories(folder, error)) {
            fs::permissions(folder, fs::perms::all_all, error);
        }
    }
    if (error) {
        shared_dir.clear();
        throw interprocess_exception(error.message().c_str());
    }
}

}  // namespace boost::interprocess::ipcdetail
