#include "macos/UserDatabase.h"

#include "macos/SystemRoot.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <pwd.h>
#include <unistd.h>

namespace macos {

namespace {

// The range of ids given to people's accounts, as useradd reads it.
struct UidRange {
    std::uint32_t min = 1000;
    std::uint32_t max = 60000;
};

UidRange readUidRange() {
    UidRange range;
    std::ifstream defs(systemPath("/etc/login.defs"));
    std::string line;
    while (std::getline(defs, line)) {
        std::istringstream words(line);
        std::string key;
        unsigned long value = 0;
        if (!(words >> key >> value)) {
            continue;
        }
        if (key == "UID_MIN") {
            range.min = static_cast<std::uint32_t>(value);
        } else if (key == "UID_MAX") {
            range.max = static_cast<std::uint32_t>(value);
        }
    }
    return range;
}

bool hasLoginShell(const char* shell) {
    const std::string path = shell != nullptr ? shell : "";
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return !name.empty() && name != "nologin" && name != "false";
}

UserIdentity identityOf(const passwd& entry) {
    UserIdentity identity;
    identity.posixName = entry.pw_name != nullptr ? entry.pw_name : "";
    identity.uid = entry.pw_uid;
    identity.homeFolder = entry.pw_dir != nullptr ? entry.pw_dir : "";
    return identity;
}

// Room for one password database entry: most fit the first, none needs more
// than the largest.
constexpr std::size_t kFirstEntrySize = 16384;
constexpr std::size_t kLargestEntrySize = 1 << 20;

void skipLine(FILE* file) {
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
}

class UserDatabaseLinux final : public IUserDatabase {
public:
    std::vector<UserIdentity> localUsers() override {
        std::vector<UserIdentity> users;
        FILE* file = std::fopen(systemPath("/etc/passwd").c_str(), "re");
        if (file == nullptr) {
            return users;
        }
        const UidRange range = readUidRange();
        std::vector<char> buffer(kFirstEntrySize);
        passwd entry{};
        passwd* read = nullptr;
        for (;;) {
            const int error = ::fgetpwent_r(file, &entry, buffer.data(), buffer.size(), &read);
            if (error == ERANGE) {
                // The entry does not fit: the file stays at its start, so it
                // is read again with more room, or passed over when even the
                // largest room is too small. Either way the walk goes on.
                if (buffer.size() < kLargestEntrySize) {
                    buffer.resize(buffer.size() * 2);
                } else {
                    skipLine(file);
                }
                continue;
            }
            if (error != 0 || read == nullptr) {
                break;
            }
            UserIdentity identity = identityOf(entry);
            identity.hidden = entry.pw_uid < range.min || entry.pw_uid > range.max || !hasLoginShell(entry.pw_shell);
            users.push_back(std::move(identity));
        }
        std::fclose(file);
        return users;
    }

    std::optional<UserIdentity> userById(std::uint32_t uid) override {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
            buffer.resize(buffer.size() * 2);
        }
        if (found == nullptr) {
            return std::nullopt;
        }
        return identityOf(entry);
    }
};

}  // namespace

std::shared_ptr<IUserDatabase> IUserDatabase::create() {
    return std::make_shared<UserDatabaseLinux>();
}

}  // namespace macos
