// The README's run command as a new user meets it: one attended session in
// the terminal, here with the lines typed as a script.
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

// The processes whose command line names the path.
std::vector<std::string> processesNaming(const std::string& path) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        std::ifstream file(entry.path() / "cmdline");
        std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (commandLine.find(path) != std::string::npos) {
            found.push_back(entry.path().filename().string() + ": " + commandLine);
        }
    }
    return found;
}

TEST(ScriptsRun, ASessionConnectsChatsBothWaysAndEndsLeavingNothingBehind) {
    testsupport::TempDir folder;
    const std::string machine = folder.file("machine");
    std::string output;
    testsupport::RunOptions options;
    options.input = "hello from the technician\nuser: hello from the user\n/diag get_log_level\nend\n";
    options.captureErrors = true;
    const int status = testsupport::runProgram(
        {std::string(QUILLON_SOURCE_DIR) + "/scripts/run", "--programs", QUILLON_BIN_DIR, "--machine", machine},
        options, &output);
    EXPECT_EQ(status, 0) << output;

    // In this order: the session named by PIN code, the connection, the
    // technician's line in the user's chat window, the user's at the
    // technician's and back in the window, a diagnostics answer, the end.
    const std::vector<std::string> steps{
        "[technician] The Mac gives PIN code 123456; the backend names session demo-session",
        "[technician] The Mac connected (connection 1)",
        "[technician] The Mac asks to join session demo-session; accepted, picked up by Tess",
        "[user] Technician: hello from the technician",
        "[technician] user: hello from the user",
        "[user] You: hello from the user",
        "[technician] Mac: get_log_level == ",
        "[technician] Tess ends the session",
        "[technician] The Mac ends the session",
        "[user] the user interface quits",
        "The attended service ended with exit code 0",
    };
    std::size_t at = 0;
    for (const std::string& step : steps) {
        const auto found = output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "no \"" << step << "\" after the step before it in:\n" << output;
        at = found + step.size();
    }
    // The user interface connects to the service while the service joins the
    // session, so its line may come before or after the join's.
    const auto userConnected = output.find("[user] connected to the attended service");
    EXPECT_LT(userConnected, output.find("[user] Technician: hello from the technician")) << output;
    EXPECT_EQ(output.find("[user] Technician: /diag"), std::string::npos) << "the user sees no diagnostics command";

    EXPECT_FALSE(fs::exists(machine)) << output;
    EXPECT_EQ(processesNaming(machine), std::vector<std::string>{});
    std::smatch installation;
    ASSERT_TRUE(std::regex_search(output, installation, std::regex("QuillonRun-([A-Za-z0-9]{10})")));
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ignored)) {
        EXPECT_NE(entry.path().filename().string().rfind(installation[1].str() + "_", 0), 0u) << entry.path();
    }
}

}  // namespace
