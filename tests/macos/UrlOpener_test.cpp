// The shared workspace's URL opener stand-in: what it takes for a URL, and
// the program it hands taken URLs to when the stand-in settings name one.
#include "macos/UrlOpener.h"

#include "support/macos/RecordingProcessRunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// With a program named in the stand-in settings, a taken URL is handed to it
// on its own; without one, or for a URL not taken, nothing runs.
TEST(UrlOpener, RunsTheNamedProgramOnlyWhenTheSettingsAskAndTheUrlIsTaken) {
    auto runner = std::make_shared<testsupport::RecordingProcessRunner>();
    macos::setProcessRunner(runner);
    macos::setUrlOpenCommand({});
    const auto opener = macos::IUrlOpener::create();
    EXPECT_TRUE(opener->openURL("https://a.example/"));
    macos::setUrlOpenCommand({"/usr/bin/xdg-open"});
    EXPECT_TRUE(opener->openURL("https://b.example/"));
    opener->setOpenResult(false);
    EXPECT_FALSE(opener->openURL("https://c.example/"));
    macos::setUrlOpenCommand({});
    macos::setProcessRunner(nullptr);
    const auto calls = runner->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "/usr/bin/xdg-open");
    EXPECT_EQ(calls[0].arguments, std::vector<std::string>{"https://b.example/"});
    EXPECT_TRUE(calls[0].detached);
    EXPECT_EQ(opener->openedUrls(),
              (std::vector<std::string>{"https://a.example/", "https://b.example/", "https://c.example/"}));
}

// Only an absolute URL opens: a relative one names nothing, and one such as
// "--version" would be an option of the opening program.
TEST(UrlOpener, TakesOnlyAnAbsoluteUrlOfWhatAUrlMayHold) {
    for (const char* url : {"https://chat.quillon.test/s?id=1&x=%2F", "mailto:a@b.example",
                            "x-apple.systempreferences:com.apple.preference.security?Privacy", "svn+ssh://h/r"}) {
        EXPECT_TRUE(macos::isOpenableUrl(url)) << url;
    }
    for (const char* url : {"", "x", "--version", "-x:y", "relative/x", ":no-scheme", "1http://a.example/",
                            "ht tp://a.example/", "chat page", "https://a.example/%2", "https://a.example/%zz",
                            "https://ä.example/", "https://a.example/\n"}) {
        EXPECT_FALSE(macos::isOpenableUrl(url)) << url;
    }
}

// The program named in the settings never gets what is no openable URL,
// even when the opener takes it.
TEST(UrlOpener, HandsTheProgramOnlyOpenableUrls) {
    auto runner = std::make_shared<testsupport::RecordingProcessRunner>();
    macos::setProcessRunner(runner);
    macos::setUrlOpenCommand({"/usr/bin/xdg-open"});
    const auto opener = macos::IUrlOpener::create();
    opener->openURL("--version");
    opener->openURL("relative/x");
    macos::setUrlOpenCommand({});
    macos::setProcessRunner(nullptr);
    EXPECT_TRUE(runner->calls().empty());
}

}  // namespace
