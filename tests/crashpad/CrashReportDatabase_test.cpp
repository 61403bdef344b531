/*
 * Checks the crash database on disk, the hold on a pending report, the report's annotation text
 * and the handler's command line. The database tests build a tree in a temporary folder, plant
 * files in pending/ and new/ by hand, and then compare both the returned paths and what lies on
 * disk. The hold is tested by taking one path again while its holder lives, after the holder is
 * gone, and after the report has moved. The annotation and command line tests write a value out,
 * read it back and compare it with the original, so a change to one direction alone shows up.
 */
#include "crashpad/client/CrashReportDatabase.h"
#include "crashpad/client/HandlerOptions.h"
#include "crashpad/client/ReportFormat.h"
#include "crashpad/handler/PendingReport.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The mask drops the file type: a folder with st_mode 040700 yields 0700. A path that stat cannot
// read yields 0, because the struct starts zeroed.
mode_t permissions(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(CrashReportDatabase, CreatesPrivateLayoutWithUploadsOff) {
    testsupport::TempDir dir;
    const std::string path = dir.file("ServiceCrashReportDB");
    auto database = crashpad::CrashReportDatabase::Initialize(base::FilePath(path));
    ASSERT_NE(database, nullptr);
    for (const char* folder : {"", "/new", "/pending", "/completed"}) {
        EXPECT_TRUE(fs::is_directory(path + folder)) << folder;
        // 077 selects the group and other bits: 0700 & 077 is 0, while 0750 would leave 050 and
        // fail.
        EXPECT_EQ(permissions(path + folder) & 077, 0u) << folder;
    }
    EXPECT_EQ(permissions(path + "/settings") & 077, 0u);
    // Starts as true, so a getter that succeeds without writing its result fails the check below.
    bool enabled = true;
    ASSERT_NE(database->GetSettings(), nullptr);
    EXPECT_TRUE(database->GetSettings()->GetUploadsEnabled(&enabled));
    EXPECT_FALSE(enabled);
}

TEST(CrashReportDatabase, UploadSettingOutlivesTheObject) {
    testsupport::TempDir dir;
    const base::FilePath path(dir.file("db"));
    // The object lives only until the end of the statement, so the next line reads the setting
    // through a new object on the same folder.
    ASSERT_TRUE(crashpad::CrashReportDatabase::Initialize(path)->GetSettings()->SetUploadsEnabled(true));
    bool enabled = false;
    EXPECT_TRUE(crashpad::CrashReportDatabase::Initialize(path)->GetSettings()->GetUploadsEnabled(&enabled));
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(crashpad::CrashReportDatabase::Initialize(path)->GetSettings()->SetUploadsEnabled(false));
    // `enabled` still holds true from the read above, so the false expected next must come from
    // this call.
    EXPECT_TRUE(crashpad::CrashReportDatabase::Initialize(path)->GetSettings()->GetUploadsEnabled(&enabled));
    EXPECT_FALSE(enabled);
}

TEST(CrashReportDatabase, InitializeFailsWhereNoFolderCanBe) {
    testsupport::TempDir dir;
    const std::string file = dir.write("occupied", "a file");
    dir.write("noSettings/settings/inside", "a folder where the settings file belongs");
    for (const std::string& path :
         {std::string(), dir.file("missing/parent/db"), file, dir.file("noSettings")}) {
        EXPECT_EQ(crashpad::CrashReportDatabase::Initialize(base::FilePath(path)), nullptr) << path;
    }
    // A refused path leaves nothing behind: Initialize must not create missing parents on its way
    // to failing.
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

TEST(CrashReportDatabase, ListsPendingReportsOldestFirstAndCompletesThem) {
    testsupport::TempDir dir;
    auto database = crashpad::CrashReportDatabase::Initialize(base::FilePath(dir.file("db")));
    ASSERT_NE(database, nullptr);
    // The newer report is written first, so the expected order cannot simply be the order of
    // creation.
    dir.write("db/pending/1700000002-10.crash", "b");
    dir.write("db/pending/1700000001-11.crash", "a");
    // The next four must all be passed over: a hidden name, a foreign suffix, a folder with the
    // right suffix, and a report in new/. Listing one of them would make the count differ from 2.
    dir.write("db/pending/.1700000000-9.crash", "hidden");
    dir.write("db/pending/1700000000-9.crash.tmp", "not a report");
    dir.write("db/pending/folder.crash/inside", "a folder");
    dir.write("db/new/1699999999-8.crash", "still being written");

    const auto pending = database->GetPendingReports();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].value(), dir.file("db/pending/1700000001-11.crash"));
    EXPECT_EQ(pending[1].value(), dir.file("db/pending/1700000002-10.crash"));

    EXPECT_TRUE(database->RecordUploadComplete(pending[0]));
    // The content "a" belongs to the older report, which shows that the right file moved and kept
    // its bytes.
    EXPECT_EQ(testsupport::readFile(dir.file("db/completed/1700000001-11.crash")), "a");
    EXPECT_EQ(database->GetPendingReports().size(), 1u);
    // Only reports of pending/ move.
    EXPECT_FALSE(database->RecordUploadComplete(base::FilePath(dir.file("db/new/1699999999-8.crash"))));
    EXPECT_TRUE(fs::exists(dir.file("db/new/1699999999-8.crash")));
}

// Two handlers on one database (a restarted process's and its
// predecessor's) must not both upload a report.
TEST(PendingReport, OneHolderAtATime) {
    testsupport::TempDir dir;
    auto database = crashpad::CrashReportDatabase::Initialize(base::FilePath(dir.file("db")));
    ASSERT_NE(database, nullptr);
    const base::FilePath path(dir.write("db/pending/1700000000-1.crash", "signal: 6 SIGABRT\n"));
    {
        // The hold lasts as long as this object, hence the inner scope.
        const auto held = crashpad::handler::PendingReport::take(path);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->content(), "signal: 6 SIGABRT\n");
        // This second take comes from the same process. A lock that belongs to the process as a
        // whole, such as a POSIX record lock, would let it through.
        EXPECT_EQ(crashpad::handler::PendingReport::take(path), nullptr);
    }
    // This holder stays alive through the move below, so completing a report has to work while it
    // is held.
    const auto again = crashpad::handler::PendingReport::take(path);
    ASSERT_NE(again, nullptr);
    // Completed by its holder meanwhile: nobody else takes it.
    ASSERT_TRUE(database->RecordUploadComplete(path));
    EXPECT_EQ(crashpad::handler::PendingReport::take(path), nullptr);
}

TEST(ReportFormat, AnnotationsSurviveTheReportText) {
    // The "odd" value holds real line breaks as well as a literal backslash followed by n. Unless
    // backslashes are escaped too, that last pair would read back as a line break. "a=b c" needs
    // the split at the first "=".
    const std::map<std::string, std::string> annotations{
        {"format", "minidump"},
        {"sessionid", "a=b c"},
        {"odd", "two\nlines\r and a \\ backslash\\n"},
        {"empty", ""},
    };
    // The last line looks like an annotation but follows "backtrace:", so reading has to stop
    // there or the maps differ.
    const std::string report = "signal: 11 SIGSEGV\n" + crashpad::internal::formatAnnotationLines(annotations) +
                               "backtrace:\nannotation: late=not an annotation\n";
    EXPECT_EQ(report.find("two\nlines"), std::string::npos);
    EXPECT_EQ(crashpad::internal::readAnnotations(report), annotations);
}

TEST(HandlerOptions, CommandLineRoundTrips) {
    crashpad::internal::HandlerOptions options;
    options.database = "/data/ServiceCrashReportDB";
    options.metricsDir = "/data/ServiceCrashReportDB";
    options.urlDescriptor = 3;
    options.annotations = {{"format", "minidump"}, {"deviceid", "a=b"}};
    options.clientPid = 4242;
    options.extraArguments = {"--no-rate-limit"};
    const auto line = crashpad::internal::handlerCommandLine("/bin/crashpad_handler", options);
    EXPECT_EQ(line.front(), "/bin/crashpad_handler");

    std::vector<const char*> argv;
    // The pointers borrow from the strings in `line`, which must stay alive and unchanged until
    // parsing is done.
    for (const auto& argument : line) {
        argv.push_back(argument.c_str());
    }
    crashpad::internal::HandlerOptions parsed;
    std::string error;
    ASSERT_TRUE(crashpad::internal::parseHandlerCommandLine(static_cast<int>(argv.size()), argv.data(),
                                                            &parsed, &error))
        << error;
    EXPECT_EQ(parsed.database, options.database);
    EXPECT_EQ(parsed.metricsDir, options.metricsDir);
    EXPECT_EQ(parsed.urlDescriptor, 3);
    EXPECT_EQ(parsed.annotations, options.annotations);
    EXPECT_EQ(parsed.clientPid, 4242);
    EXPECT_EQ(parsed.extraArguments, options.extraArguments);
}

TEST(HandlerOptions, RejectsMalformedOptions) {
    // The first entry stands for the program name. From the third line on, the database option is
    // valid, so the refusal must come from the last option. "12x" catches a parser that stops at
    // the first non-digit and accepts 12.
    const std::vector<std::vector<const char*>> lines{
        {"h"},
        {"h", "--url-fd=3"},
        {"h", "--database=/d", "--client-pid=12x"},
        {"h", "--database=/d", "--client-pid=0"},
        {"h", "--database=/d", "--client-pid=-5"},
        {"h", "--database=/d", "--url-fd="},
        {"h", "--database=/d", "--annotation=novalue"},
        {"h", "--database=/d", "--annotation==value"},
    };
    for (const auto& line : lines) {
        // Fresh objects for each line, so a message left by an earlier one cannot satisfy the
        // check on `error`.
        crashpad::internal::HandlerOptions parsed;
        std::string error;
        EXPECT_FALSE(crashpad::internal::parseHandlerCommandLine(static_cast<int>(line.size()), line.data(),
                                                                 &parsed, &error))
            << line.back();
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
