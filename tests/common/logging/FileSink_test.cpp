/*
 * Checks the log file sink on real files in temporary folders. Constructing a sink fixes its path
 * and moves an oversized file aside; registering it with the logger writes the blank lines that
 * separate runs, and records then follow one per line. The tests read the file back afterwards to
 * see what arrived.
 */
#include "common/logging/FileSink.h"

#include "support/RecordingSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace common {
namespace {

using testsupport::readFile;

// The limit itself is still allowed: 1048576 bytes stay, one more byte moves the file. With 0001
// and 0003 taken, the gap at 0002 is used.
TEST(FileSink, SetsAsideOnlyFilesAboveTheLimitUnderTheFirstFreeNumber) {
    const struct {
        std::size_t size;
        std::vector<std::string> existing;
        std::string expectedAside;  // empty: stays in place
    } cases[] = {
        {1048576, {}, ""},
        {1048577, {}, "Agent.srv_0001.log"},
        {1048577, {"Agent.srv_0001.log", "Agent.srv_0003.log"}, "Agent.srv_0002.log"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const std::string content(c.size, 'x');
        dir.write("Agent.srv.log", content);
        for (const auto& name : c.existing) {
            dir.write(name, "old");
        }
        // Construction alone does the moving; nothing has been written through the sink when the
        // checks run.
        FileSink sink(dir.file("Agent.srv.log"), 1048576);
        if (c.expectedAside.empty()) {
            EXPECT_EQ(std::filesystem::file_size(dir.file("Agent.srv.log")), c.size);
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir.file("Agent.srv.log")));
            EXPECT_EQ(std::filesystem::file_size(dir.file(c.expectedAside)), c.size);
        }
        // Files set aside earlier must not be overwritten or renumbered.
        for (const auto& name : c.existing) {
            EXPECT_EQ(readFile(dir.file(name)), "old");
        }
    }
}

TEST(FileSink, RegistrationWritesTwoLineFeedsThenOneLinePerRecord) {
    testsupport::TempDir dir;
    const std::string path = dir.file("Daemon.log");
    {
        testsupport::LogCapture capture(ILogger::Level::Info, "Service");
        auto sink = std::make_shared<FileSink>(path, 1048576);
        EXPECT_EQ(sink->getName(), "FileSink");
        Logger::addSink(sink, true, false);
        EXPECT_EQ(readFile(path), "\n\n");
        const auto logger = ILogger::create("ApplicationHandler");
        logger->info("Stop Logger");
        logger->debug("not at Info");
        capture.stop();
    }
    const std::string text = readFile(path);
    ASSERT_EQ(text.substr(0, 2), "\n\n");
    const std::string line = text.substr(2);
    EXPECT_NE(line.find("][ Info    ][  Service  ][    ApplicationHandler   ] - Stop Logger\n"), std::string::npos)
        << line;
    EXPECT_EQ(line.find("not at Info"), std::string::npos);
    // A single line feed shows that the Debug record left not even an empty line.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST(FileSink, RelativePathIsFixedAtConstruction) {
    testsupport::TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    FileSink sink("Relative.log", 10);
    // The working folder is changed back before the first write, so a path resolved only at that
    // point would put the file in the wrong folder.
    std::filesystem::current_path(previous);
    sink.writeNewLine();
    EXPECT_EQ(readFile(dir.file("Relative.log")), "\n\n");
    EXPECT_EQ(sink.path(), boost::filesystem::path(dir.file("Relative.log")));
}

TEST(FileSink, UnopenableFileLosesTheLineQuietly) {
    testsupport::TempDir dir;
    // The parent folders do not exist, and the sink must neither create them nor throw.
    FileSink sink(dir.file("missing/folder/Role.log"), 10);
    sink.writeNewLine();
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

}  // namespace
}  // namespace common
