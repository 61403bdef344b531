#include "macos/Keychain.h"

#include "macos/FileContent.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

namespace macos {

namespace {

std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& folderSetting() {
    static std::string folder = "/var/lib/quillon/keychain";
    return folder;
}

// Item files are named after the label in hexadecimal; a file name has room
// for this many label bytes.
constexpr std::size_t kMaxLabelBytes = 120;

std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool fromHex(const std::string& text, std::string& bytes) {
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

struct Item {
    std::string account;
    std::string data;
};

// Creates the folder and any missing parents; the keychain folder itself is
// open to its owner only.
bool makeFolder(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string parent = folder.substr(0, slash);
        if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Serialises the read-modify-write of item files between the roles' processes.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : _fd(::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (_fd >= 0 && ::flock(_fd, LOCK_EX) != 0) {
            ::close(_fd);
            _fd = -1;
        }
    }
    ~FolderLock() {
        if (_fd >= 0) {
            ::close(_fd);  // releases the lock
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return _fd >= 0; }

private:
    int _fd;
};

// One file per label, "<label in hex>.items", mode 0600, one line per item:
// the account and the data in hexadecimal, separated by a blank. Files are
// replaced whole through a rename, so a reader in another process sees the old
// or the new items, never a part.
class FileKeychain final : public IKeychain {
public:
    explicit FileKeychain(std::string folder) : _folder(std::move(folder)) {}

    KeychainStatus deleteGenericPasswords(const std::string& label) override {
        if (!validLabel(label)) {
            return KeychainStatus::InvalidParameter;
        }
        const FolderLock lock(_folder);  // not held when the folder is missing: nothing to delete
        if (std::remove(itemFile(label).c_str()) == 0) {
            return KeychainStatus::Success;
        }
        return errno == ENOENT ? KeychainStatus::ItemNotFound : KeychainStatus::IoError;
    }

    KeychainStatus addGenericPassword(const std::string& label, const std::string& account,
                                      const std::string& data) override {
        if (!validLabel(label)) {
            return KeychainStatus::InvalidParameter;
        }
        if (!makeFolder(_folder)) {
            return KeychainStatus::IoError;
        }
        FolderLock lock(_folder);
        if (!lock.held()) {
            return KeychainStatus::IoError;
        }
        std::vector<Item> items;
        const KeychainStatus loaded = load(label, items);
        if (loaded != KeychainStatus::Success && loaded != KeychainStatus::ItemNotFound) {
            return loaded;
        }
        for (const Item& item : items) {
            if (item.account == account) {
                return KeychainStatus::DuplicateItem;
            }
        }
        items.push_back({account, data});
        return store(label, items);
    }

    KeychainStatus findGenericPasswordAccount(const std::string& label,
                                              std::string& account) const override {
        std::vector<Item> items;
        const KeychainStatus status = loadFirst(label, items);
        if (status == KeychainStatus::Success) {
            account = items.front().account;
        }
        return status;
    }

    KeychainStatus findGenericPasswordData(const std::string& label,
                                           std::string& data) const override {
        std::vector<Item> items;
        const KeychainStatus status = loadFirst(label, items);
        if (status == KeychainStatus::Success) {
            data = items.front().data;
        }
        return status;
    }

private:
    static bool validLabel(const std::string& label) {
        return !label.empty() && label.size() <= kMaxLabelBytes;
    }

    std::string itemFile(const std::string& label) const {
        return _folder + "/" + toHex(label) + ".items";
    }

    KeychainStatus loadFirst(const std::string& label, std::vector<Item>& items) const {
        if (!validLabel(label)) {
            return KeychainStatus::InvalidParameter;
        }
        const KeychainStatus status = load(label, items);
        if (status == KeychainStatus::Success && items.empty()) {
            return KeychainStatus::ItemNotFound;
        }
        return status;
    }

    KeychainStatus load(const std::string& label, std::vector<Item>& items) const {
        std::ifstream in(itemFile(label));
        if (!in) {
            return errno == ENOENT ? KeychainStatus::ItemNotFound : KeychainStatus::IoError;
        }
        std::string line;
        while (std::getline(in, line)) {
            // Split at the one blank: an empty account or an empty secret is
            // an empty field, which reading by words would not see.
            const auto blank = line.find(' ');
            Item item;
            if (blank == std::string::npos || !fromHex(line.substr(0, blank), item.account) ||
                !fromHex(line.substr(blank + 1), item.data)) {
                return KeychainStatus::IoError;
            }
            items.push_back(std::move(item));
        }
        return KeychainStatus::Success;
    }

    KeychainStatus store(const std::string& label, const std::vector<Item>& items) {
        std::string content;
        for (const Item& item : items) {
            content += toHex(item.account) + " " + toHex(item.data) + "\n";
        }
        const std::string file = itemFile(label);
        const std::string temporary = file + ".new";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return KeychainStatus::IoError;
        }
        // The creation mode is subject to the umask; the secret must never be
        // readable by others whatever the umask allows.
        const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed || std::rename(temporary.c_str(), file.c_str()) != 0) {
            std::remove(temporary.c_str());
            return KeychainStatus::IoError;
        }
        return KeychainStatus::Success;
    }

    std::string _folder;
};

}  // namespace

std::unique_ptr<IKeychain> IKeychain::create() {
    return std::make_unique<FileKeychain>(keychainFolder());
}

void setKeychainFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(folderMutex());
    folderSetting() = folder;
}

std::string keychainFolder() {
    std::lock_guard<std::mutex> guard(folderMutex());
    return folderSetting();
}

}  // namespace macos
