// The test harness itself: a test process that dies takes its peers with
// it, and the descriptor check of the test main tells a leak from a file
// that another program replaced.
#include "support/Subprocess.h"
#include "support/LaunchRecord.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(PeerWatch, APeerAndWhatItStartedEndWithTheTestProcessThatDies) {
    testsupport::Subprocess test({std::string(QUILLON_BIN_DIR) + "/../tests/crashing_test_process"});
    const auto line = test.readLineStartingWith("peer ", 20s);
    ASSERT_TRUE(line);
    std::istringstream words(line->substr(5));
    int peer = 0;
    int child = 0;
    ASSERT_TRUE(words >> peer >> child) << *line;
    const auto status = test.wait(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) || (WIFEXITED(*status) && WEXITSTATUS(*status) != 0));
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(peer); }, 10s)) << "the peer";
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(child); }, 10s)) << "the peer's child";
}

TEST(DescriptorCheck, AFileReplacedBehindAnOpenDescriptorIsNoLeak) {
    testsupport::TempDir folder;
    const std::string path = folder.write("LastTest.log", "written by another run");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    testsupport::Subprocess test({std::string(QUILLON_BIN_DIR) + "/../tests/replaced_file_test_process"}, {}, false,
                                 {fd});
    ::close(fd);
    std::string output;
    while (const auto line = test.readLine(30s)) {
        output += *line + "\n";
    }
    const auto status = test.wait(30s);
    ASSERT_TRUE(status);
    // A leak the check finds fails the run (exit status 1).
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output;
}

}  // namespace
