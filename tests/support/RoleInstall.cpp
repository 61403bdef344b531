/*
 * Gives a test a private installation of one program: copied binaries, a small system tree, and a
 * standins.json that names the paths to use in place of the system's. The constructor lays all
 * this out, so run() and launchctl() can be used as soon as it returns. Every launchctl call
 * shares the state folder "launchd" under the root, which is how listedPid() and the destructor
 * see jobs the role registered. The remaining methods read back what was written to files, mainly
 * under the install folder's appdata.
 */
#include "support/RoleInstall.h"

#include "support/RunProgram.h"
#include "support/macos/ScopedSettings.h"

#include <rapidjson/document.h>

#include <filesystem>
#include <sstream>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

// Sets the launchctl options alone; with no installation id given, the destructor asks
// installationId() for it.
RoleInstall::RoleInstall(const std::string& program, const std::vector<std::string>& launchctlOptions)
    : RoleInstall(program, Options{launchctlOptions, {}, {}, {}}) {}

// The folder name takes what follows the last '-' of the root's path: a root ending in "-Ab12"
// gives "QuillonInstall-Ab12". This reads _root, so the class must declare _root before _folder.
RoleInstall::RoleInstall(const std::string& program, const Options& given)
    : _program(program),
      _folder("QuillonInstall-" + _root.path().substr(_root.path().rfind('-') + 1)),
      _installationId(given.installationId) {
    fs::create_directories(install());
    std::vector<std::string> programs{_program, "launchctl", "crashpad_handler"};
    programs.insert(programs.end(), given.programs.begin(), given.programs.end());
    for (const std::string& name : programs) {
        // copy_file throws if the target exists, so given.programs must not repeat a name already
        // in the list.
        fs::copy_file(std::string(QUILLON_BIN_DIR) + "/" + name, install() + "/" + name);
    }
    fs::create_directories(_root.file("bin"));
    fs::copy_file(std::string(QUILLON_PEERS_DIR) + "/fake_su.sh", _root.file("bin/su"));
    // With the limits in login.defs below, only alice (1000) lies in the range of ordinary users;
    // root (0) and daemon (1) fall under UID_MIN.
    _root.write("system/etc/passwd",
                "root:x:0:0:root:" + _root.file("home/root") + ":/bin/bash\n"
                "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                "alice:x:1000:1000:Alice:" + _root.file("home/alice") + ":/bin/bash\n");
    _root.write("system/etc/login.defs", "UID_MIN 1000\nUID_MAX 60000\n");
    _root.write("system/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    for (const char* folder : {"files/Library/LaunchAgents", "var/tmp", "var/run", "keychain", "home/alice", "home/root"}) {
        fs::create_directories(_root.file(folder));
    }
    fs::create_directories(_root.file("launchd"));
    // Replaces the mode whatever the umask gave, leaving group and others no access to the
    // launchctl state.
    fs::permissions(_root.file("launchd"), fs::perms::owner_all);
    std::string options;
    // Each option follows the state folder in the launchctl array, with its own leading comma:
    // "-a" and "b" become , "-a", "b". Nothing is escaped, so an option must not hold a quote or a
    // backslash.
    for (const std::string& option : given.launchctlOptions) {
        options += ", \"" + option + "\"";
    }
    std::string more;
    // Unlike the options, these are complete JSON members and go in unquoted, as in "name":
    // "value"; they end the object.
    for (const std::string& member : given.standIns) {
        more += ", " + member;
    }
    _root.write(_folder + "/standins.json", std::string("{") +
                                             "\"systemRoot\": \"" + _root.file("system") + "\"," +
                                             "\"systemFilesRoot\": \"" + _root.file("files") + "\"," +
                                             "\"temporaryFilesPrefix\": \"" + _root.file("var/tmp/") + "\"," +
                                             "\"runtimeFilesPrefix\": \"" + _root.file("var/run/") + "\"," +
                                             "\"launchctl\": [\"" + install() + "/launchctl\", " +
                                             "\"--state-folder\", \"" + _root.file("launchd") + "\"" + options +
                                             "]," +
                                             "\"su\": \"" + _root.file("bin/su") + "\"," +
                                             "\"keychainFolder\": \"" + _root.file("keychain") + "\"" + more + "}");
}

RoleInstall::~RoleInstall() {
    // Jobs the role registered must not outlive the test; they go first, so
    // that none of them makes a data link again once the links are gone.
    for (const auto& folder : {"LaunchAgents", "LaunchDaemons"}) {
        const fs::path plists = _root.file(std::string("files/Library/") + folder);
        std::error_code ignored;
        if (!fs::is_directory(plists, ignored)) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(plists, ignored)) {
            launchctl({"unload", entry.path().string()});
        }
    }
    // The installation's data links. (The logger process's socket lies in
    // the test's folder and goes with it.)
    std::error_code ignored;
    // The id given to the constructor wins over the one looked up.
    const std::string id = _installationId.empty() ? installationId() : _installationId;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ignored)) {
        // Matches names that start with the id and an underscore: for "abc", "abc_1" is removed
        // and "abcd_1" stays. An empty id is skipped, as it would match every name starting with
        // an underscore.
        if (!id.empty() && entry.path().filename().string().rfind(id + "_", 0) == 0) {
            fs::remove(entry.path(), ignored);
        }
    }
}


int RoleInstall::run(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), program());
    return runProgram(arguments);
}

int RoleInstall::launchctl(const std::vector<std::string>& arguments, std::string* output) const {
    const std::string own = install() + "/launchctl";
    // Falls back on launchctlProgram() when the installation's own copy is gone, for instance
    // after an uninstall. Both get the same state folder, so they work on the same jobs.
    std::vector<std::string> command{fs::exists(own) ? own : launchctlProgram(), "--state-folder", file("launchd")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command, output);
}

int RoleInstall::listedPid(const std::string& label) const {
    std::string listed;
    launchctl({"list"}, &listed);
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string pid, status, name;
        // A line is read as three words: "123 0 some.label" gives 123 for that label. A pid of "-"
        // is passed over, so 0 means that the label is not listed or has no process.
        if (fields >> pid >> status >> name && name == label && pid != "-") {
            return std::stoi(pid);
        }
    }
    return 0;
}

std::vector<std::string> RoleInstall::started() const { return readLines(install() + "/appdata/started.txt"); }

std::string RoleInstall::logs() const {
    std::string all;
    std::error_code ignored;
    // If appdata is missing, the iteration is empty and so is the result. Files come in no fixed
    // order, so do not rely on the order of lines from different logs.
    for (const auto& entry : fs::recursive_directory_iterator(install() + "/appdata", ignored)) {
        if (entry.path().extension() == ".log") {
            all += readFile(entry.path().string());
        }
    }
    return all;
}

std::string RoleInstall::memberOf(const std::string& file, const char* name) {
    rapidjson::Document document;
    const std::string text = readFile(file);
    document.Parse(text.c_str());
    // Text that does not parse leaves the document null, so it gives "" just as a missing member
    // does.
    if (!document.IsObject() || !document.HasMember(name)) {
        return "";
    }
    // The files store a text of digits as an integer.
    const rapidjson::Value& value = document[name];
    // Both "42" and 42 give "42". A fraction, a boolean, an array or a number beyond 64 signed
    // bits gives "".
    return value.IsString() ? value.GetString() : value.IsInt64() ? std::to_string(value.GetInt64()) : "";
}

}  // namespace testsupport
