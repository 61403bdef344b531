/*
 * Tests where Boost.Interprocess keeps its shared files here: in appdata/ipc, in a place derived
 * from the main executable's path. Both tests write an executable into a temporary folder, name it
 * as the main one and then call get_shared_dir.
 */
#include "support/FileFacts.h"
#include "support/TempDir.h"
#include "support/macos/ScopedSettings.h"

#include <boost/interprocess/detail/shared_dir_helpers.hpp>
#include <boost/interprocess/exceptions.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {


TEST(SharedDir, IsIpcInAppdataCreatedOpenToEveryone) {
    testsupport::TempDir dir;
    // For an executable inside a bundle, appdata lies beside Tool.app, not within it.
    const std::string executable = dir.write("Applications/Tool.app/Contents/MacOS/tool", "");
    testsupport::ScopedMainExecutable scoped(executable);

    std::string shared;
    boost::interprocess::ipcdetail::get_shared_dir(shared);
    EXPECT_EQ(shared, dir.file("Applications/appdata/ipc"));
    // A usual mask of 022 would leave 0755, so ipc gets its full mode in spite of the mask.
    EXPECT_EQ(testsupport::fileMode(shared), 0777u);
    EXPECT_EQ(testsupport::fileMode(dir.file("Applications/appdata")), 0755u);

    // An existing folder keeps its bits.
    ASSERT_EQ(::chmod(shared.c_str(), 0750), 0);
    std::string again;
    boost::interprocess::ipcdetail::get_shared_dir(again);
    EXPECT_EQ(again, shared);
    EXPECT_EQ(testsupport::fileMode(shared), 0750u);
}

TEST(SharedDir, FolderThatCannotBeMadeRaisesAnInterprocessError) {
    testsupport::TempDir dir;
    const std::string executable = dir.write("run/tool", "");
    // A plain file named "appdata" counts as the data folder, so "ipc" cannot
    // be made inside it.
    dir.write("run/appdata", "not a folder");
    testsupport::ScopedMainExecutable scoped(executable);
    // Starts filled to show that a failed call clears the text.
    std::string shared = "before";
    EXPECT_THROW(boost::interprocess::ipcdetail::get_shared_dir(shared), boost::interprocess::interprocess_exception);
    EXPECT_EQ(shared, "");
}

}  // namespace
