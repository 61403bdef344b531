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

// Each step appears in the output after the one before it.
void expectInOrder(const std::string& output, const std::vector<std::string>& steps) {
    std::size_t at = 0;
    for (const std::string& step : steps) {
        const auto found = output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "no \"" << step << "\" after the step before it in:\n" << output;
        at = found + step.size();
    }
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
    ASSERT_NO_FATAL_FAILURE(expectInOrder(output, steps));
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

// What a PNG file shows, read by Python's zlib: "WIDTHxHEIGHT COLOURS", the
// number of different colours in it; empty when it is no 8-bit RGB PNG.
std::string pngFacts(const std::string& path) {
    const std::string reader = R"(
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
at, idat = 8, b""
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        assert (depth, colour) == (8, 2)
    elif kind == b"IDAT":
        idat += body
    at += 12 + length
raw, stride = zlib.decompress(idat), width * 3 + 1
colours = {raw[y * stride + 1 + x * 3:y * stride + 4 + x * 3] for y in range(0, height, 4) for x in range(0, width, 4)}
print("%dx%d %d" % (width, height, len(colours)))
)";
    std::string output;
    if (testsupport::runProgram({"/usr/bin/python3", "-c", reader, path}, &output) != 0) {
        return "";
    }
    return output.substr(0, output.find('\n'));
}

// The Mac's screen is a virtual X display of the run's own, with a clock and
// a typing window: the technician gets its picture after the pickup, writes
// it as PNG files, clicks and types on it, and the picture comes back after
// a pause and a dropped connection.
TEST(ScriptsRun, TheTechnicianSeesTheScreenClicksAndTypesOnIt) {
    testsupport::TempDir folder;
    const std::string machine = folder.file("machine");
    const std::string screens = folder.file("screens");
    std::string output;
    testsupport::RunOptions options;
    options.input = "screen\nclick 400 300\ntype hi there\npause\nresume\nhold\nreturn\ndrop\nscreen\nend\n";
    options.captureErrors = true;
    const int status = testsupport::runProgram({std::string(QUILLON_SOURCE_DIR) + "/scripts/run", "--programs",
                                                QUILLON_BIN_DIR, "--machine", machine, "--screens", screens},
                                               options, &output);
    EXPECT_EQ(status, 0) << output;
    const std::vector<std::string> steps{
        "[technician] The media call with the Mac is up",
        "[technician] The Mac's screen arrives: 1024 x 768 pixels",
        "[technician] The screen as the technician sees it: " + screens + "/screen-1.png (1024 x 768 pixels)",
        "[screen] The pointer on the X display: x:400 y:300 ",
        "[screen] The typing window on the X display got: \"hi there\"",
        "[technician] The Mac stops sending its screen",
        "[technician] The Mac's screen arrives: 1024 x 768 pixels",
        "[technician] The media connection drops; the console offers it again",
        "[technician] The media call with the Mac is up",
        "[technician] The Mac's screen arrives: 1024 x 768 pixels",
        "[technician] The screen as the technician sees it: " + screens + "/screen-2.png (1024 x 768 pixels)",
        "The attended service ended with exit code 0",
    };
    ASSERT_NO_FATAL_FAILURE(expectInOrder(output, steps));
    // The display's size, and its content: a clock and a window on black.
    for (const char* name : {"/screen-1.png", "/screen-2.png"}) {
        const std::string facts = pngFacts(screens + name);
        ASSERT_EQ(facts.rfind("1024x768 ", 0), 0u) << name << ": " << facts;
        EXPECT_GE(std::stoi(facts.substr(9)), 2) << name << ": " << facts;
    }
    EXPECT_NE(testsupport::readFile(screens + "/screen-1.png"), testsupport::readFile(screens + "/screen-2.png"))
        << "the clock moved, and the text was typed in between";
    EXPECT_FALSE(fs::exists(machine)) << output;
    EXPECT_EQ(processesNaming(machine), std::vector<std::string>{});
}

}  // namespace
