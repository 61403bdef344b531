#include "macos/Keychain.h"

#include "macos/FileContent.h"
#include "macos/FolderLock.h"
#include "macos/linux/TextSetting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace macos {

namespace {

TextSetting& folderSetting() {
    static TextSetting folder("/var/lib/quillon/keychain");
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

// One item is one line of fields, each in hexadecimal, separated by one
// blank: an empty field stays a field.
using Fields = std::vector<std::string>;

std::string encodeLine(const Fields& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        line += (i == 0 ? "" : " ") + toHex(fields[i]);
    }
    return line + "\n";
}

bool decodeLine(const std::string& line, std::size_t count, Fields& fields) {
    fields.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t blank = i + 1 == count ? line.size() : line.find(' ', start);
        if (blank == std::string::npos) {
            return false;
        }
        std::string field;
        if (!fromHex(line.substr(start, blank - start), field)) {
            return false;
        }
        fields.push_back(std::move(field));
        start = blank + 1;
    }
    return true;
}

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

// Generic passwords: one file per label, "<label in hex>.items", one line per
// item with the account and the data. Internet passwords: one file,
// "internet.items", one line per item with the protocol, port, server,
// account and data. Files have mode 0600 and are replaced whole through a
// rename, so a reader in another process sees the old or the new items,
// never a part. Writers change files under the folder's lock, so that the
// roles' processes never lose each other's items; a ".lock" file that
// earlier writers locked instead stays in the folder, unused.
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
        return addItem(itemFile(label), kGenericFields, {account}, data);
    }

    KeychainStatus findGenericPasswordAccount(const std::string& label,
                                              std::string& account) const override {
        std::vector<Fields> items;
        const KeychainStatus status = loadFirst(label, items);
        if (status == KeychainStatus::Success) {
            account = items.front()[0];
        }
        return status;
    }

    KeychainStatus findGenericPasswordData(const std::string& label,
                                           std::string& data) const override {
        std::vector<Fields> items;
        const KeychainStatus status = loadFirst(label, items);
        if (status == KeychainStatus::Success) {
            data = items.front()[1];
        }
        return status;
    }

    KeychainStatus addInternetPassword(const InternetPasswordAttributes& attributes,
                                       const std::string& data) override {
        return addItem(internetFile(), kInternetFields, internetFields(attributes), data);
    }

    KeychainStatus findInternetPasswordAttributes(KeychainProtocol protocol,
                                                  std::vector<InternetPasswordAttributes>& found) const override {
        std::vector<Fields> items;
        const KeychainStatus status = load(internetFile(), kInternetFields, items);
        if (status != KeychainStatus::Success) {
            return status;
        }
        std::vector<InternetPasswordAttributes> matching;
        for (const Fields& item : items) {
            InternetPasswordAttributes attributes;
            if (!attributesOf(item, attributes)) {
                return KeychainStatus::IoError;
            }
            if (attributes.protocol == protocol) {
                matching.push_back(std::move(attributes));
            }
        }
        if (matching.empty()) {
            return KeychainStatus::ItemNotFound;
        }
        found = std::move(matching);
        return KeychainStatus::Success;
    }

    KeychainStatus findInternetPassword(const std::string& server, const std::string& account, std::uint16_t port,
                                        KeychainProtocol protocol, std::string& data) const override {
        std::vector<Fields> items;
        const KeychainStatus status = load(internetFile(), kInternetFields, items);
        if (status != KeychainStatus::Success) {
            return status;
        }
        for (const Fields& item : items) {
            InternetPasswordAttributes attributes;
            if (!attributesOf(item, attributes)) {
                return KeychainStatus::IoError;
            }
            if (attributes.server == server && attributes.account == account && attributes.protocol == protocol &&
                (port == 0 || attributes.port == port)) {
                data = item[4];
                return KeychainStatus::Success;
            }
        }
        return KeychainStatus::ItemNotFound;
    }

private:
    static bool validLabel(const std::string& label) {
        return !label.empty() && label.size() <= kMaxLabelBytes;
    }

    // Appends an item of the key's fields and the data to the file, unless an
    // item with the same key fields is there.
    KeychainStatus addItem(const std::string& file, std::size_t fieldCount, Fields item, const std::string& data) {
        if (!makeFolder(_folder)) {
            return KeychainStatus::IoError;
        }
        FolderLock lock(_folder);
        if (!lock.held()) {
            return KeychainStatus::IoError;
        }
        std::vector<Fields> items;
        const KeychainStatus loaded = load(file, fieldCount, items);
        if (loaded != KeychainStatus::Success && loaded != KeychainStatus::ItemNotFound) {
            return loaded;
        }
        for (const Fields& existing : items) {
            if (std::equal(item.begin(), item.end(), existing.begin())) {
                return KeychainStatus::DuplicateItem;
            }
        }
        item.push_back(data);
        items.push_back(std::move(item));
        return store(file, items);
    }

    static constexpr std::size_t kGenericFields = 2;   // account, data
    static constexpr std::size_t kInternetFields = 5;  // protocol, port, server, account, data

    std::string itemFile(const std::string& label) const {
        return _folder + "/" + toHex(label) + ".items";
    }

    // Not a label in hexadecimal, so it never meets a generic item file.
    std::string internetFile() const { return _folder + "/internet.items"; }

    static Fields internetFields(const InternetPasswordAttributes& attributes) {
        return {std::to_string(static_cast<std::uint32_t>(attributes.protocol)), std::to_string(attributes.port),
                attributes.server, attributes.account};
    }

    static bool attributesOf(const Fields& item, InternetPasswordAttributes& attributes) {
        char* end = nullptr;
        const unsigned long protocol = std::strtoul(item[0].c_str(), &end, 10);
        if (item[0].empty() || *end != '\0') {
            return false;
        }
        const unsigned long port = std::strtoul(item[1].c_str(), &end, 10);
        if (item[1].empty() || *end != '\0' || port > 65535) {
            return false;
        }
        attributes.protocol = static_cast<KeychainProtocol>(protocol);
        attributes.port = static_cast<std::uint16_t>(port);
        attributes.server = item[2];
        attributes.account = item[3];
        return true;
    }

    KeychainStatus loadFirst(const std::string& label, std::vector<Fields>& items) const {
        if (!validLabel(label)) {
            return KeychainStatus::InvalidParameter;
        }
        const KeychainStatus status = load(itemFile(label), kGenericFields, items);
        if (status == KeychainStatus::Success && items.empty()) {
            return KeychainStatus::ItemNotFound;
        }
        return status;
    }

    static KeychainStatus load(const std::string& file, std::size_t fieldCount, std::vector<Fields>& items) {
        std::ifstream in(file);
        if (!in) {
            return errno == ENOENT ? KeychainStatus::ItemNotFound : KeychainStatus::IoError;
        }
        std::string line;
        while (std::getline(in, line)) {
            Fields item;
            if (!decodeLine(line, fieldCount, item)) {
                return KeychainStatus::IoError;
            }
            items.push_back(std::move(item));
        }
        return KeychainStatus::Success;
    }

    static KeychainStatus store(const std::string& file, const std::vector<Fields>& items) {
        std::string content;
        for (const Fields& item : items) {
            content += encodeLine(item);
        }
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
    folderSetting().set(folder);
}

std::string keychainFolder() {
    return folderSetting().get();
}

}  // namespace macos
