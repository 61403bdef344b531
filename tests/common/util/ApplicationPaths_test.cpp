/*
 * Checks how the application's folders are derived from the path of the main executable, which
 * each path test replaces for its own scope with one inside a temporary folder. From that path
 * come the executable's folder, the main folder and the writable appdata folder below it. The
 * other tests cover the creation of folders, alone and by many threads at once, and the change of
 * the process's working path.
 */
#include "common/util/ApplicationPaths.h"

#include "common/util/Utf.h"
#include "support/RecordingSink.h"
#include "support/FileFacts.h"
#include "support/TempDir.h"
#include "support/macos/ScopedSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace common::util {
namespace {


// For an executable inside a bundle the main folder is the one that holds the bundle:
// Applications/X.app/Contents/MacOS/exe gives Applications. A bare run/exe gives run, its own
// folder.
TEST(ApplicationPaths, MainFolderHoldsTheBundleOrTheBareExecutable) {
    testsupport::TempDir dir;
    const struct {
        const char* executable;
        const char* mainFolder;
    } cases[] = {
        {"Applications/X.app/Contents/MacOS/exe", "Applications"},
        {"run/exe", "run"},
    };
    for (const auto& c : cases) {
        const std::string executable = dir.write(c.executable, "");
        testsupport::ScopedMainExecutable scoped(executable);
        EXPECT_EQ(getExecutablePathAndFilename(), executable);
        EXPECT_EQ(getExecutablePath(), boost::filesystem::path(executable).parent_path());
        EXPECT_EQ(getApplicationMainPath(), dir.file(c.mainFolder)) << c.executable;
        // Asking for the path also creates the folder, which is why its mode can be read on the
        // next line.
        EXPECT_EQ(getUserWritePath(), dir.file(std::string(c.mainFolder) + "/appdata"));
        EXPECT_EQ(testsupport::fileMode(dir.file(std::string(c.mainFolder) + "/appdata")), 0755u);
    }
}

TEST(ApplicationPaths, LinksAndDotsAreResolvedAndMissingPathsNormalised) {
    testsupport::TempDir dir;
    const std::string real = dir.write("real/Tool.app/Contents/MacOS/tool", "");
    ASSERT_EQ(::symlink(dir.file("real").c_str(), dir.file("link").c_str()), 0);
    {
        // The path goes through a symbolic link, a "." and a ".."; all three must be gone from the
        // result, which names the file under real.
        testsupport::ScopedMainExecutable scoped(dir.file("link/./Tool.app/Contents/MacOS/../MacOS/tool"));
        EXPECT_EQ(getExecutablePathAndFilename(), real);
        EXPECT_EQ(getApplicationMainPath(), dir.file("real"));
    }
    {
        // Nothing exists: the raw paths, lexically normal, still give the rule.
        testsupport::ScopedMainExecutable scoped(dir.file("gone/./Y.app/Contents/MacOS/y"));
        EXPECT_EQ(getExecutablePathAndFilename(), dir.file("gone/Y.app/Contents/MacOS/y"));
        EXPECT_EQ(getApplicationMainPath(), dir.file("gone"));
    }
}

TEST(ApplicationPaths, FolderCreationKeepsWhatExistsAndReportsFailure) {
    testsupport::TempDir dir;
    const std::string existing = dir.write("existing/.keep", "");
    // 0750 differs from the 0777 that a new folder gets, so a call that touched the rights of an
    // existing folder would show.
    ASSERT_EQ(::chmod(dir.file("existing").c_str(), 0750), 0);
    EXPECT_TRUE(createAndSetFullAccessRightsToDirectory(toWideString(dir.file("existing"))));
    EXPECT_EQ(testsupport::fileMode(dir.file("existing")), 0750u);

    const std::string file = dir.write("plain", "x");
    // Whatever exists at the path counts as success, even a plain file.
    EXPECT_TRUE(createAndSetFullAccessRightsToDirectory(toWideString(file)));

    EXPECT_TRUE(createAndSetFullAccessRightsToDirectory(toWideString(dir.file("new/deeper"))));
    // The rights are set apart from the creation: under a usual umask of 022, creating the folder
    // alone would leave 0755.
    EXPECT_EQ(testsupport::fileMode(dir.file("new/deeper")), 0777u);

    testsupport::LogCapture capture;
    // A folder cannot be made below a plain file, so the call returns false and logs exactly one
    // error.
    EXPECT_FALSE(createAndSetFullAccessRightsToDirectory(toWideString(dir.file("plain/below"))));
    capture.stop();
    ASSERT_EQ(capture.sink().records().size(), 1u);
    EXPECT_EQ(capture.sink().records()[0]._level, ILogger::Level::Error);
    // rfind with position 0 matches only at the start, which leaves the system's error text after
    // the prefix open.
    EXPECT_EQ(capture.sink().messages()[0].rfind("Cannot create folder. Error: ", 0), 0u);
}

// The roles start together on a first run and all make the same folders: a
// folder another process made a moment earlier is there, not a failure.
TEST(ApplicationPaths, FolderMadeMeanwhileByAnotherCounts) {
    testsupport::TempDir dir;
    testsupport::LogCapture capture;
    // Each round uses a path of three missing levels, so 8 threads race for every level, 20 times
    // over.
    constexpr int kRounds = 20;
    constexpr int kThreads = 8;
    std::atomic<int> failures{0};
    for (int round = 0; round < kRounds; ++round) {
        const std::wstring folder = toWideString(dir.file("round" + std::to_string(round) + "/a/b"));
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                // Threads spin here until all of them have been started, which brings their calls
                // as close together as possible.
                while (!go) {
                }
                if (!createAndSetFullAccessRightsToDirectory(folder)) {
                    ++failures;
                }
            });
        }
        go = true;
        // The threads hold the round's folder and flag by reference, so they must be joined before
        // the round ends.
        for (auto& thread : threads) {
            thread.join();
        }
    }
    capture.stop();
    EXPECT_EQ(failures, 0);
    // Losing the race must not leave an error in the log either.
    EXPECT_TRUE(capture.sink().records().empty());
}

TEST(ApplicationPaths, UserWritePathIsEmptyWhenAppdataCannotBeMade) {
    testsupport::TempDir dir;
    dir.write("blocked", "a file where the main folder should be");
    // The main folder would be "blocked", which is a plain file, so appdata cannot be created in
    // it.
    testsupport::ScopedMainExecutable scoped(dir.file("blocked/exe"));
    testsupport::LogCapture capture;
    EXPECT_TRUE(getUserWritePath().empty());
}

TEST(ApplicationPaths, WorkingPathChangesOnlyToSomethingThatExists) {
    testsupport::TempDir dir;
    // The working path belongs to the whole process, so it is kept here and put back at the end
    // for the tests that follow.
    const std::string before = getWorkingPath();
    setWorkingPath(dir.file("missing"));
    EXPECT_EQ(getWorkingPath(), before);
    setWorkingPath(dir.path());
    EXPECT_EQ(getWorkingPath(), dir.path());
    setWorkingPath(before);
    EXPECT_EQ(getWorkingPath(), before);
}

}  // namespace
}  // namespace common::util
