// Our launchctl program, driven as the program drives it: property lists in,
// real processes started and stopped, "list" output read back.
#include "macos/LaunchdTools.h"
#include "macos/ProcessRunner.h"
#include "macos/PropertyList.h"
#include "macos/launchctl/JobDefinition.h"
#include "macos/launchctl/KeepAlive.h"

#include "support/LaunchRecord.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/macos/ScopedSettings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {

using macos::PlistValue;

// launchd's rules for restarting a job, without running one.
TEST(KeepAlive, RestartsWhatThePropertyListAsksFor) {
    using launchctl::ProcessEnd;
    // KeepAlive wins over OnDemand: OnDemand false alone would restart the job after a clean exit
    // too, but here SuccessfulExit false prevents that.
    const PlistValue::Dictionary roleJob{{"KeepAlive", PlistValue::Dictionary{{"SuccessfulExit", false},
                                                                            {"Crashed", true}}},
                                         {"OnDemand", false}};
    // The first field says whether a signal ended the process; the second is then the signal's
    // number, otherwise the exit code.
    const ProcessEnd exit0{false, 0};
    const ProcessEnd exit3{false, 3};
    // SIGKILL ends a process by a signal but is no crash, unlike SIGSEGV. The two "crashes" cases
    // below depend on that difference.
    const ProcessEnd killed{true, SIGKILL};
    const ProcessEnd crashed{true, SIGSEGV};
    const struct {
        const char* name;
        PlistValue::Dictionary plist;
        bool exit0, exit3, killed, crashed;
    } cases[] = {
        // What the roles register: everything but a clean exit.
        {"role", roleJob, false, true, true, true},
        {"always", {{"KeepAlive", true}}, true, true, true, true},
        {"never", {{"KeepAlive", false}, {"OnDemand", false}}, false, false, false, false},
        {"nothing said", {}, false, false, false, false},
        {"old OnDemand false", {{"OnDemand", false}}, true, true, true, true},
        {"only after success", {{"KeepAlive", PlistValue::Dictionary{{"SuccessfulExit", true}}}},
         true, false, false, false},
        {"only crashes", {{"KeepAlive", PlistValue::Dictionary{{"Crashed", true}}}}, false, false, false, true},
        {"all but crashes", {{"KeepAlive", PlistValue::Dictionary{{"Crashed", false}}}}, true, true, true, false},
    };
    // One condition that holds is enough. For "role", exit code 3 meets SuccessfulExit false and
    // restarts the job although it is no crash; exit code 0 meets neither condition, so the job
    // stays down.
    for (const auto& c : cases) {
        const auto keepAlive = launchctl::KeepAlive::of(PlistValue(c.plist));
        EXPECT_EQ(keepAlive.restarts(exit0), c.exit0) << c.name;
        EXPECT_EQ(keepAlive.restarts(exit3), c.exit3) << c.name;
        EXPECT_EQ(keepAlive.restarts(killed), c.killed) << c.name;
        EXPECT_EQ(keepAlive.restarts(crashed), c.crashed) << c.name;
    }
    // The form "list" prints: a signal as a negative number, so SIGKILL gives -9, and an exit code
    // as it is.
    EXPECT_EQ(killed.listed(), -SIGKILL);
    EXPECT_EQ(exit3.listed(), 3);
}

TEST(KeepAlive, NoRestartSoonerThanTheThrottleAfterTheLastStart) {
    using std::chrono::milliseconds;
    // Made-up points in time keep the sums exact, and the test waits for nothing.
    const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    const milliseconds throttle(10000);
    EXPECT_EQ(launchctl::delayBeforeRestart(start, start, throttle), milliseconds(10000));
    // 2500 ms of the 10000 have passed since the start, so 7500 remain. At 60000 ms the difference
    // would be negative, and the delay stays at 0.
    EXPECT_EQ(launchctl::delayBeforeRestart(start, start + milliseconds(2500), throttle), milliseconds(7500));
    EXPECT_EQ(launchctl::delayBeforeRestart(start, start + milliseconds(10000), throttle), milliseconds(0));
    EXPECT_EQ(launchctl::delayBeforeRestart(start, start + milliseconds(60000), throttle), milliseconds(0));
    EXPECT_EQ(launchctl::kDefaultThrottleInterval, milliseconds(10000));
}

// Gives each test its own folder for property lists, launch records and launchctl's state, so jobs
// of one test are unknown to the next. A test writes a job, loads it and then waits for the record
// that the started program writes. The fixture remembers property lists and process ids for the
// clean-up.
class Launchctl : public testing::Test {
protected:
    // The unloads come first: a job still loaded would be started again after the SIGKILL, since
    // its KeepAlive asks for that. Property lists that are not loaded just give a failing status,
    // which is ignored here.
    ~Launchctl() override {
        // Whatever a failed test left loaded or running goes with it.
        for (const std::string& plist : _plists) {
            launchctl({"unload", plist});
        }
        for (int pid : _started) {
            ::kill(pid, SIGKILL);
        }
    }

    // Restarts are throttled for half a second here, not launchd's ten.
    macos::IProcessRunner::Result launchctl(const std::vector<std::string>& arguments) {
        // The options stand before the command word, and the state folder is the same for each
        // call of a test, so a later "list" sees what an earlier "load" recorded.
        std::vector<std::string> full = {"--state-folder", _dir.file("state"), "--throttle-interval", "0.5"};
        full.insert(full.end(), arguments.begin(), arguments.end());
        return macos::IProcessRunner::create()->run(testsupport::launchctlProgram(), full);
    }

    // A job running the recorder with extra arguments in the folder "work",
    // kept alive as the roles ask for their own jobs.
    std::string writeJob(const std::string& label, const std::vector<std::string>& extra = {},
                         bool runAtLoad = true, const std::string& folder = "",
                         const PlistValue::Dictionary& moreKeys = {}) {
        PlistValue::Array arguments;
        for (const std::string& word : testsupport::launchRecorderCommand()) {
            arguments.emplace_back(word);
        }
        // The recorder takes the path of its record as its first own argument; the words in extra
        // follow it.
        arguments.emplace_back(recordOf(label));
        for (const std::string& word : extra) {
            arguments.emplace_back(word);
        }
        // Writing a file makes the folder, which has to exist before a job can start in it.
        _dir.write("work/.keep", "");
        // The empty file makes the folder and gives the full path; the property list then replaces
        // its content.
        const std::string path = _dir.write((folder.empty() ? "" : folder + "/") + label + ".plist", "");
        PlistValue::Dictionary keys{
            {"Label", label},
            {"ProgramArguments", arguments},
            {"WorkingDirectory", _dir.file("work")},
            {"RunAtLoad", runAtLoad},
            {"OnDemand", false},
            {"KeepAlive", PlistValue::Dictionary{{"SuccessfulExit", false}, {"Crashed", true}}},
        };
        // insert does not replace a key that is already there, so moreKeys can add ExitTimeOut but
        // cannot change Label or KeepAlive.
        keys.insert(moreKeys.begin(), moreKeys.end());
        macos::writePropertyList(path, PlistValue(keys));
        // Noted before a test loads it, so the destructor unloads it even when an assertion ends
        // the test early.
        _plists.push_back(path);
        return path;
    }

    std::vector<testsupport::LaunchStart> startsOf(const std::string& label) const {
        return testsupport::readLaunchStarts(recordOf(label));
    }

    // At least count, not exactly: a job that is kept alive may have started once more between two
    // looks.
    bool waitForStarts(const std::string& label, std::size_t count) {
        return testsupport::waitFor([&] { return startsOf(label).size() >= count; });
    }

    std::string recordOf(const std::string& label) const { return _dir.file(label + ".json"); }

    // A label has dots of its own, so only the last one is cut: ".../com.example.own3.plist"
    // becomes "com.example.own3".
    static std::string labelOf(const std::string& plist) {
        const std::string name = plist.substr(plist.rfind('/') + 1);
        return name.substr(0, name.rfind('.'));
    }

    // Gives nothing when no record appears in time, so callers assert the result before they use
    // it. The process id is kept for the destructor.
    std::optional<testsupport::LaunchRecord> waitForStart(const std::string& label) {
        auto record = testsupport::waitForLaunchRecord(recordOf(label));
        if (record) {
            _started.push_back(record->pid);
        }
        return record;
    }

    testsupport::TempDir _dir;
    std::vector<int> _started;
    std::vector<std::string> _plists;
};

TEST_F(Launchctl, LoadStartsProgramListReportsItUnloadStopsIt) {
    const std::string plist = writeJob("com.example.one", {"an argument", "--flag"});
    ASSERT_EQ(launchctl({"load", "-w", plist}).status, 0);

    const auto record = waitForStart("com.example.one");
    ASSERT_TRUE(record);
    const auto command = testsupport::launchRecorderCommand();
    // The recorded arguments begin with the second word of the command; its first word does not
    // appear among them.
    EXPECT_EQ(record->argv,
              (std::vector<std::string>{command[1], recordOf("com.example.one"), "an argument", "--flag"}));
    EXPECT_EQ(record->cwd, _dir.file("work"));
    // A session id equal to the process id means the job leads a session of its own and is not
    // tied to that of the launchctl command.
    EXPECT_EQ(record->sid, record->pid);

    const auto listed = launchctl({"list"});
    EXPECT_EQ(listed.status, 0);
    // A job that has not ended yet is listed with status 0.
    EXPECT_EQ(listed.output, "PID\tStatus\tLabel\n" + std::to_string(record->pid) + "\t0\tcom.example.one\n");

    EXPECT_EQ(launchctl({"unload", plist}).status, 0);
    // The end of the process is waited for, because the return of "unload" alone is not taken as
    // proof of it.
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(record->pid); }));
    EXPECT_EQ(launchctl({"list"}).output, "PID\tStatus\tLabel\n");
}

// launchd's twenty seconds between SIGTERM and SIGKILL, or the job's own.
TEST(JobDefinition, TheExitTimeoutIs20SecondsUnlessTheJobGivesAPositiveOne) {
    testsupport::TempDir dir;
    const struct {
        const char* name;
        std::optional<PlistValue> exitTimeout;
        std::chrono::seconds expected;
    } cases[] = {
        {"none given", std::nullopt, std::chrono::seconds(20)},
        {"3 s", PlistValue(std::int64_t{3}), std::chrono::seconds(3)},
        {"0 (launchd's for ever)", PlistValue(std::int64_t{0}), std::chrono::seconds(20)},
        {"negative", PlistValue(std::int64_t{-5}), std::chrono::seconds(20)},
        {"a text", PlistValue(std::string("3")), std::chrono::seconds(20)},
    };
    for (const auto& c : cases) {
        // A label is enough for the definition to be read; ProgramArguments is not needed here.
        PlistValue::Dictionary keys{{"Label", "com.example.exit"}};
        if (c.exitTimeout) {
            // Left out altogether for "none given", which is a different case from a value of 0.
            // The text "3" is not turned into a number and gives the 20 seconds as well.
            keys.emplace("ExitTimeOut", *c.exitTimeout);
        }
        const std::string path = dir.write("job.plist", "");
        macos::writePropertyList(path, PlistValue(keys));
        const auto definition = launchctl::readJobDefinition(path);
        ASSERT_TRUE(definition) << c.name;
        EXPECT_EQ(definition->exitTimeout, c.expected) << c.name;
    }
}

// A job that ignores SIGTERM is killed once its exit timeout has passed after
// the unload, not before.
TEST_F(Launchctl, UnloadKillsAJobThatIgnoresSigtermOnceItsExitTimeoutHasPassed) {
    // Three seconds lie far enough from the default of twenty for the two bounds below to tell
    // which one was used.
    const std::string plist =
        writeJob("com.example.stubborn", {"--ignore-term"}, true, "", {{"ExitTimeOut", std::int64_t{3}}});
    ASSERT_EQ(launchctl({"load", plist}).status, 0);
    const auto record = waitForStart("com.example.stubborn");
    ASSERT_TRUE(record);

    // Taken before the command runs, so the time measured includes the command's own and cannot
    // come out shorter than the real wait.
    const auto unloaded = std::chrono::steady_clock::now();
    EXPECT_EQ(launchctl({"unload", plist}).status, 0);
    // Waits longer than the default of 20 seconds, so a job killed by the default reaches the
    // check below and fails there with its own message.
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(record->pid); }, std::chrono::seconds(30)));
    const auto lived = std::chrono::steady_clock::now() - unloaded;
    EXPECT_GE(lived, std::chrono::seconds(3)) << "SIGTERM ended it, or SIGKILL came too soon";
    EXPECT_LT(lived, std::chrono::seconds(20)) << "not the job's own bound";
    EXPECT_EQ(launchctl({"list"}).output, "PID\tStatus\tLabel\n");
}

TEST_F(Launchctl, ListShowsStoppedAndNotStartedJobsWithoutPid) {
    // Loaded as b, then a, but listed by label: a comes first.
    ASSERT_EQ(launchctl({"load", writeJob("com.example.b", {"--exit"})}).status, 0);
    ASSERT_EQ(launchctl({"load", writeJob("com.example.a", {}, false)}).status, 0);
    const auto record = waitForStart("com.example.b");
    ASSERT_TRUE(record);
    // The record is written while the program still runs, so the list may show a process id for a
    // moment. The job exits with 0, which its KeepAlive does not restart, so the line then stays
    // as expected.
    ASSERT_TRUE(testsupport::waitFor([&] {
        return launchctl({"list"}).output == "PID\tStatus\tLabel\n-\t0\tcom.example.a\n-\t0\tcom.example.b\n";
    }));
    EXPECT_FALSE(testsupport::readLaunchRecord(recordOf("com.example.a")));
}

TEST_F(Launchctl, LoadingTwiceKeepsTheFirstProcess) {
    const std::string plist = writeJob("com.example.twice");
    ASSERT_EQ(launchctl({"load", "-w", plist}).status, 0);
    const auto first = waitForStart("com.example.twice");
    ASSERT_TRUE(first);
    // Loading a loaded job succeeds, and the process id in the list is still that of the first
    // start.
    EXPECT_EQ(launchctl({"load", "-w", plist}).status, 0);
    EXPECT_EQ(launchctl({"list"}).output,
              "PID\tStatus\tLabel\n" + std::to_string(first->pid) + "\t0\tcom.example.twice\n");
}

TEST_F(Launchctl, RemoveStopsTheJobByLabel) {
    ASSERT_EQ(launchctl({"load", writeJob("com.example.removed")}).status, 0);
    const auto record = waitForStart("com.example.removed");
    ASSERT_TRUE(record);
    // Takes the label, where "unload" takes the property list. The second call finds the job gone
    // and gets the status for an unknown one.
    EXPECT_EQ(launchctl({"remove", "com.example.removed"}).status, 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(record->pid); }));
    // A job it does not know: launchd's own status for that.
    EXPECT_EQ(launchctl({"remove", "com.example.removed"}).status, macos::kLaunchctlNoSuchJob);
}

TEST_F(Launchctl, RefusesUnknownJobsBadFilesAndBadUsage) {
    // Written but not loaded, so the unload has no job to stop.
    const std::string plist = writeJob("com.example.never");
    EXPECT_NE(launchctl({"unload", plist}).status, 0);
    EXPECT_NE(launchctl({"load", _dir.file("missing.plist")}).status, 0);
    EXPECT_NE(launchctl({"load", _dir.write("bad.plist", "<plist><dict/></plist>")}).status, 0);
    // Used as a file name, this label would lead out of its folder. The file before it is refused
    // for another reason: its dictionary has no label.
    const std::string sneaky = _dir.file("sneaky.plist");
    macos::writePropertyList(sneaky, PlistValue(PlistValue::Dictionary{{"Label", "../escape"}}));
    EXPECT_NE(launchctl({"load", sneaky}).status, 0);
    EXPECT_NE(launchctl({"frobnicate"}).status, 0);
    EXPECT_NE(launchctl({}).status, 0);
    // None of the refused commands left a job behind.
    EXPECT_EQ(launchctl({"list"}).output, "PID\tStatus\tLabel\n");
}

TEST_F(Launchctl, RefusesStateFolderOthersCanWrite) {
    _dir.write("open/.keep", "");
    // Set explicitly, since the umask would take write permission away from a folder that is
    // merely created.
    ASSERT_EQ(::chmod(_dir.file("open").c_str(), 0777), 0);
    // Calls the program directly because the fixture's helper would name its own state folder. Not
    // even the heading of the list is printed.
    const auto result = macos::IProcessRunner::create()->run(testsupport::launchctlProgram(),
                                                             {"--state-folder", _dir.file("open"), "list"});
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.output, "");
}

// The one real-time test of restarts, with a throttle of half a second: a job
// killed or failing is started again, no sooner than the throttle after its
// last start; one that exits with 0, and one unloaded while it waits for its
// restart, stay down.
TEST_F(Launchctl, RestartsJobsAsTheirKeepAliveAsks) {
    // Must equal the interval that the helper passes to launchctl. The sleep near the end is
    // derived from it: 0.5 * 2000 = 1000 ms, two throttles.
    const double throttle = 0.5;
    for (const auto& [label, extra] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"com.example.killed", {}},
             {"com.example.failing", {"--exit-code", "3"}},
             {"com.example.clean", {"--exit"}},
             {"com.example.unloaded", {}}}) {
        ASSERT_EQ(launchctl({"load", writeJob(label, extra)}).status, 0) << label;
    }
    // The process ids to kill come from the launch records, so both jobs must have started first.
    ASSERT_TRUE(waitForStarts("com.example.killed", 1));
    ASSERT_TRUE(waitForStarts("com.example.unloaded", 1));
    ::kill(startsOf("com.example.killed").front().pid, SIGKILL);
    ::kill(startsOf("com.example.unloaded").front().pid, SIGKILL);
    // Has to arrive while the restart is still held back by the throttle; this is the case of a
    // job unloaded while it waits.
    ASSERT_EQ(launchctl({"unload", _dir.file("com.example.unloaded.plist")}).status, 0);

    ASSERT_TRUE(waitForStarts("com.example.killed", 2));
    ASSERT_TRUE(waitForStarts("com.example.failing", 2));
    for (const char* label : {"com.example.killed", "com.example.failing"}) {
        const auto starts = startsOf(label);
        // Allows 10 ms of inaccuracy in the recorded times, so 0.49 seconds is enough.
        EXPECT_GE(starts[1].time - starts[0].time, throttle - 0.01) << label;
        // waitForStarts keeps no process ids, so the restarted processes are noted here for the
        // destructor.
        _started.push_back(starts.back().pid);
    }
    const auto listed = launchctl({"list"}).output;
    const int restarted = startsOf("com.example.killed")[1].pid;
    // The line joins the new process id with the way the previous process ended: -9 for SIGKILL.
    EXPECT_NE(listed.find(std::to_string(restarted) + "\t-9\tcom.example.killed\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("-\t0\tcom.example.clean\n"), std::string::npos) << listed;

    // Well past the throttle: the clean and the unloaded job never came back.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(throttle * 2000)));
    EXPECT_EQ(startsOf("com.example.clean").size(), 1u);
    EXPECT_EQ(startsOf("com.example.unloaded").size(), 1u);
    EXPECT_EQ(launchctl({"list"}).output.find("com.example.unloaded"), std::string::npos);
}

// A boot (or a login) loads every job of the domain's folders; those that
// still run are left alone, and those whose process is gone start again.
TEST_F(Launchctl, BootLoadsEveryJobOfTheFolders) {
    const std::string running = writeJob("com.example.running", {}, true, "daemons");
    const std::string ended = writeJob("com.example.ended", {"--exit"}, true, "daemons");
    writeJob("com.example.new", {}, true, "daemons");
    writeJob("com.example.later", {}, false, "agents");
    // One "load" takes several property lists.
    ASSERT_EQ(launchctl({"load", running, ended}).status, 0);
    ASSERT_TRUE(waitForStarts("com.example.running", 1));
    ASSERT_TRUE(waitForStarts("com.example.ended", 1));
    // The boot must find this job without a process. If it still ran, it would be left alone and
    // the second start awaited below would not come.
    ASSERT_TRUE(testsupport::waitFor([&] {
        return launchctl({"list"}).output.find("-\t0\tcom.example.ended") != std::string::npos;
    }));

    ASSERT_EQ(launchctl({"boot", _dir.file("daemons"), _dir.file("agents")}).status, 0);
    ASSERT_TRUE(waitForStarts("com.example.new", 1));
    // This job exits with 0, so its KeepAlive does not restart it; the second start comes from the
    // boot.
    ASSERT_TRUE(waitForStarts("com.example.ended", 2));
    EXPECT_EQ(startsOf("com.example.running").size(), 1u);
    for (const char* label : {"com.example.running", "com.example.new"}) {
        _started.push_back(startsOf(label).back().pid);
    }
    const auto listed = launchctl({"list"}).output;
    // RunAtLoad is false, so the boot loads the job but does not start it: it is listed without a
    // process id and has no record.
    EXPECT_NE(listed.find("-\t0\tcom.example.later\n"), std::string::npos) << listed;
    EXPECT_FALSE(testsupport::readLaunchRecord(recordOf("com.example.later")));
    EXPECT_NE(launchctl({"boot"}).status, 0);
}

// Many launchctl commands at once, as roles of several users would run them:
// one job loaded from every side starts once, each other job is recorded, and
// all of them go again when unloaded from every side.
TEST_F(Launchctl, ConcurrentCommandsKeepTheStateWhole) {
    constexpr int kCommands = 8;
    const std::string shared = writeJob("com.example.shared");
    std::vector<std::string> own;
    for (int i = 0; i < kCommands; ++i) {
        own.push_back(writeJob("com.example.own" + std::to_string(i)));
    }
    // Runs the command in eight threads and joins them before it returns, so the checks that
    // follow see finished commands and the captured locals outlive the threads. Each launchctl
    // call is a process of its own, so the commands compete as separate processes.
    const auto together = [&](const std::function<void(std::size_t)>& command) {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < kCommands; ++i) {
            threads.emplace_back(command, i);
        }
        for (auto& thread : threads) {
            thread.join();
        }
    };
    // Eight threads load the shared job, but only one loads each own job. Statuses are not looked
    // at here; the list and the records are judged afterwards.
    together([&](std::size_t i) {
        launchctl({"load", shared});
        launchctl({"load", own[i]});
        launchctl({"list"});
    });
    std::vector<int> pids;
    // Nine property lists: the shared one and the eight of the threads.
    for (const std::string& plist : _plists) {
        ASSERT_TRUE(waitForStarts(labelOf(plist), 1)) << plist;
        pids.push_back(startsOf(labelOf(plist)).front().pid);
        _started.push_back(pids.back());
    }
    // Eight loads, one start: the loads that came later found the job already there.
    EXPECT_EQ(startsOf("com.example.shared").size(), 1u);
    const auto listed = launchctl({"list"}).output;
    for (int pid : pids) {
        EXPECT_NE(listed.find(std::to_string(pid) + "\t0\t"), std::string::npos) << listed;
    }

    // Once one thread has unloaded the shared job the others may find it unknown, so their
    // statuses are not checked.
    together([&](std::size_t i) {
        launchctl({"unload", shared});
        launchctl({"unload", own[i]});
    });
    EXPECT_EQ(launchctl({"list"}).output, "PID\tStatus\tLabel\n");
    for (int pid : pids) {
        EXPECT_TRUE(testsupport::waitFor([&] { return !testsupport::processRuns(pid); })) << pid;
    }
    // Looked at again after the unloads, to see that none of them led to another start.
    EXPECT_EQ(startsOf("com.example.shared").size(), 1u);
}

// State folders of earlier versions hold a ".lock" file, which the commands
// locked: it is left alone and never taken for a job.
TEST_F(Launchctl, ALockFileLeftInTheStateFolderIsHarmless) {
    const std::string leftover = _dir.write("state/.lock", "");
    // The test makes the state folder itself, so it sets the mode instead of relying on the umask;
    // launchctl refuses a folder that others can write.
    ASSERT_EQ(::chmod(_dir.file("state").c_str(), 0700), 0);
    const std::string plist = writeJob("com.example.beside");
    ASSERT_EQ(launchctl({"load", plist}).status, 0);
    const auto record = waitForStart("com.example.beside");
    ASSERT_TRUE(record);
    const auto listed = launchctl({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output, "PID\tStatus\tLabel\n" + std::to_string(record->pid) + "\t0\tcom.example.beside\n");
    ASSERT_EQ(launchctl({"unload", plist}).status, 0);
    EXPECT_EQ(launchctl({"list"}).output, "PID\tStatus\tLabel\n");
    struct stat info {};
    // Loading, listing and unloading have left the file where it was.
    EXPECT_EQ(::lstat(leftover.c_str(), &info), 0);
}

}  // namespace
