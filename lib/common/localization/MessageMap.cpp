/*
 * Loads a compressed catalogue of texts and looks them up by number in a selected language. A file
 * is read, decompressed and parsed into local tables, which replace the shared ones only once the
 * whole table has proved readable. Gaps in a language are filled with default texts at load time,
 * so a lookup needs just one list. The index of a language code is also its key in the message
 * map, and the selection is such a key or the one for the defaults.
 */
#include "common/localization/MessageMap.h"

#include "common/util/Utf.h"
#include "macos/BundleResources.h"

#include <lzf.h>

#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>

namespace common {

namespace {

constexpr const char* kCatalogueFile = "messages.bin";
constexpr const wchar_t* kLoadedLanguage = L"en";

// Assembled byte by byte, so neither alignment nor the machine's byte order matters: 01 02 00 00
// gives 513. The casts come before the shifts to keep the top byte out of a signed int's sign bit.
std::uint32_t readUint32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A cursor over the decompressed table that never reads past its end: a read
// that does not fit fails, and every later one with it.
class TableReader {
public:
    TableReader(const std::uint8_t* begin, std::size_t size) : _cursor(begin), _end(begin + size) {}

    bool ok() const { return _ok; }

    // Gives 0 on failure, so a count that could not be read makes the loops after it run zero
    // times; ok() tells it from a real 0.
    std::uint32_t number() {
        if (!fits(4)) {
            return 0;
        }
        const std::uint32_t value = readUint32(_cursor);
        _cursor += 4;
        return value;
    }

    void skip(std::size_t bytes) {
        if (fits(bytes)) {
            _cursor += bytes;
        }
    }

    // count zero-ended UTF-8 texts; invalid sequences are skipped.
    std::vector<std::wstring> texts(std::uint32_t count) {
        std::vector<std::wstring> result;
        // The count comes from the file, so nothing is reserved for it. Each text takes at least
        // its zero byte, so an overlarge count fails at the end of the table.
        for (std::uint32_t i = 0; i < count && _ok; ++i) {
            const auto* zero = static_cast<const std::uint8_t*>(
                std::memchr(_cursor, 0, static_cast<std::size_t>(_end - _cursor)));
            if (zero == nullptr) {
                _ok = false;
                break;
            }
            result.push_back(common::util::toWideString(
                std::string(reinterpret_cast<const char*>(_cursor), reinterpret_cast<const char*>(zero))));
            _cursor = zero + 1;
        }
        return result;
    }

private:
    bool fits(std::size_t bytes) {
        // Compares with the bytes left instead of advancing the pointer, which could overflow for
        // a large request.
        _ok = _ok && static_cast<std::size_t>(_end - _cursor) >= bytes;
        return _ok;
    }

    const std::uint8_t* _cursor;
    const std::uint8_t* _end;
    bool _ok = true;
};

// No value means the file could not be opened or read; an empty file gives an empty vector.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::unique_ptr<IMessageMap> IMessageMap::create() {
    return std::make_unique<MessageMap>();
}

void MessageMap::loadMessageArray(std::int32_t /*resourceId*/) {
    // Read before the lock is taken, so lookups on other threads do not wait for the disk.
    const auto file = readWholeFile(macos::mainBundleResourcePath() + "/" + kCatalogueFile);
    if (!file || file->empty()) {
        return;
    }
    // Held across loading and selecting, so no other thread sees the new texts with an old
    // selection. Both calls lock again, which needs the recursive mutex.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    loadCompressedBuffer(file->data(), file->size());
    setLanguageByCode(kLoadedLanguage);
}

bool MessageMap::loadCompressedBuffer(const std::uint8_t* bytes, std::size_t size) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // size goes in as the length of the compressed file and comes back as the length of the table,
    // which the next line relies on.
    const auto table = decompressLzfBuffer(bytes, size);
    return table != nullptr && loadPlainBuffer(table.get(), size);
}

std::unique_ptr<std::uint8_t[]> MessageMap::decompressLzfBuffer(const std::uint8_t* bytes, std::size_t& size) {
    if (bytes == nullptr || size < 4) {
        return nullptr;
    }
    const std::uint32_t plainSize = readUint32(bytes);
    const std::size_t compressedSize = size - 4;
    // One LZF back reference of 3 bytes expands to at most 264 bytes, so a
    // larger stated size is a damaged file, not a reason to allocate it.
    if (plainSize == 0 || plainSize / 88 > compressedSize) {
        // With 100 compressed bytes a stated size of 8887 still passes (8887 / 88 = 100), while
        // 8888 gives 101 and is refused.
        return nullptr;
    }
    std::unique_ptr<std::uint8_t[]> table(new (std::nothrow) std::uint8_t[plainSize]);
    if (table == nullptr) {
        return nullptr;
    }
    const unsigned int produced =
        ::lzf_decompress(bytes + 4, static_cast<unsigned int>(compressedSize), table.get(), plainSize);
    // lzf_decompress returns 0 on an error and plainSize is not 0 here, so this one test catches
    // both errors and short output. It also keeps uninitialised bytes of the table from being
    // handed out.
    if (produced != plainSize) {
        return nullptr;
    }
    size = plainSize;
    return table;
}

bool MessageMap::loadPlainBuffer(const std::uint8_t* table, std::size_t size) {
    if (table == nullptr || size < 4) {
        return false;
    }
    // Read everything first, so a damaged table changes nothing.
    TableReader reader(table, size);
    const std::uint32_t languageCount = reader.number();
    std::vector<std::wstring> codes = reader.texts(languageCount);
    // Skips a number stored ahead of the message count; the value used is the one that follows.
    reader.skip(4);
    const std::uint32_t messageCount = reader.number();
    const std::vector<std::wstring> defaults = reader.texts(messageCount);
    std::vector<std::vector<std::wstring>> languages;
    for (std::uint32_t i = 0; i < languageCount && reader.ok(); ++i) {
        // Skips the two numbers that head each language block; blocks are matched to codes by
        // their order alone.
        reader.skip(8);
        const std::vector<std::wstring> own = reader.texts(messageCount);
        // Starts from the defaults and overlays what the language has: defaults "Yes", "No" with
        // own texts "Ja", "" give "Ja", "No".
        std::vector<std::wstring> texts = defaults;
        for (std::size_t j = 0; j < texts.size() && j < own.size(); ++j) {
            if (!own[j].empty()) {
                texts[j] = own[j];
            }
        }
        languages.push_back(std::move(texts));
    }
    if (!reader.ok()) {
        return false;
    }

    // Parsing worked on locals only, so the lock is needed just for the exchange. The selection is
    // left alone and may now point at another language, so a caller selects again after loading.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _languageCodes = std::move(codes);
    // Key by key: entries of an earlier, larger catalogue stay under their
    // keys but can no longer be selected by a code.
    for (std::size_t i = 0; i < languages.size(); ++i) {
        _messages[i] = std::move(languages[i]);
    }
    // The largest 64-bit value cannot collide with a language index, as the language count has
    // only 32 bits.
    _messages[DEFAULT_LANGUAGE] = defaults;
    return true;
}

bool MessageMap::setLanguageByCode(const wchar_t* code) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // A null code is treated as an empty one.
    const std::wstring wanted = code != nullptr ? code : L"";
    const auto select = [this](const std::wstring& candidate) {
        for (std::size_t i = 0; i < _languageCodes.size(); ++i) {
            if (::wcscasecmp(_languageCodes[i].c_str(), candidate.c_str()) == 0) {
                _currentLanguage = i;
                return true;
            }
        }
        return false;
    };
    if (select(wanted)) {
        return true;
    }
    // Cuts at the first hyphen, so "zh-Hant-TW" is tried whole and then as "zh", never as
    // "zh-Hant".
    const auto hyphen = wanted.find(L'-');
    if (hyphen != std::wstring::npos && select(wanted.substr(0, hyphen))) {
        return true;
    }
    // A code without a match still changes the selection: the language chosen before is dropped.
    _currentLanguage = DEFAULT_LANGUAGE;
    return false;
}

const wchar_t* MessageMap::getRawMessage(std::uint32_t id) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto language = _messages.find(_currentLanguage);
    // Covers an unknown number and also a catalogue not loaded yet, where the map has no entry
    // even for the defaults.
    if (language == _messages.end() || id >= language->second.size()) {
        return L"";
    }
    // Points into the stored text. Selecting another language does not touch that text, so the
    // pointer outlives the lock until a reload.
    return language->second[id].c_str();
}

std::wstring MessageMap::getLocMessage(std::uint32_t id, std::uint32_t count, ...) {
    va_list args;
    va_start(args, count);
    std::wstring text = getLocMessageV(id, count, args);
    va_end(args);
    return text;
}

std::wstring MessageMap::getLocMessage(std::uint32_t id, std::uint32_t count, va_list args) {
    return getLocMessageV(id, count, args);
}

std::wstring MessageMap::getLocMessageV(std::uint32_t id, std::uint32_t count, va_list args) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Copied under the lock, so filling the placeholders works on a private text. getRawMessage
    // locks again on the same thread.
    std::wstring text = getRawMessage(id);
    if (count == 0 || text.empty()) {
        return text;
    }
    va_list own;
    // Reads from a copy, so the caller's list is not advanced; the copy needs its own va_end.
    va_copy(own, args);
    for (std::uint32_t k = 0; k < count; ++k) {
        // Fetched even when the text lacks the placeholder, as skipping one would shift all later
        // arguments. "Chat with ${0}" and the argument "Ann" give "Chat with Ann"; a null argument
        // leaves the place empty.
        const wchar_t* argument = va_arg(own, const wchar_t*);
        const std::wstring placeholder = L"${" + std::to_wstring(k) + L"}";
        const auto found = text.find(placeholder);
        if (found != std::wstring::npos) {
            text.replace(found, placeholder.size(), argument != nullptr ? argument : L"");
        }
    }
    va_end(own);
    return text;
}

}  // namespace common
