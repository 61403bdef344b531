#pragma once

#include "common/localization/IMessageMap.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace common {

// The catalogue file is a little-endian 32-bit size U of the table followed
// by the table compressed with LZF. The table holds the language codes, the
// default texts and one block of texts per language, where an empty text
// stands for the default one. Every public operation holds one recursive
// lock, so a catalogue may be shared between threads.
class MessageMap : public IMessageMap {
public:
    // The key of the default texts; selecting it selects the defaults.
    static constexpr std::uint64_t DEFAULT_LANGUAGE = std::numeric_limits<std::uint64_t>::max();

    MessageMap() = default;

    void loadMessageArray(std::int32_t resourceId) override;
    bool setLanguageByCode(const wchar_t* code) override;
    std::wstring getLocMessage(std::uint32_t id, std::uint32_t count, ...) override;
    std::wstring getLocMessage(std::uint32_t id, std::uint32_t count, va_list args) override;
    const wchar_t* getRawMessage(std::uint32_t id) override;

    // Decompresses a catalogue file's bytes and loads the table; false when
    // either step fails, leaving the catalogue as it was.
    bool loadCompressedBuffer(const std::uint8_t* bytes, std::size_t size);
    // The decompressed table of a catalogue file's bytes, null when the size
    // is below 4 or the data does not decompress to exactly the stated size.
    static std::unique_ptr<std::uint8_t[]> decompressLzfBuffer(const std::uint8_t* bytes, std::size_t& size);
    // Loads a decompressed table; false when it is shorter than 4 bytes or
    // malformed (a count or a text running past its end), leaving the
    // catalogue as it was.
    bool loadPlainBuffer(const std::uint8_t* table, std::size_t size);

private:
    std::wstring getLocMessageV(std::uint32_t id, std::uint32_t count, va_list args);

    std::recursive_mutex _mutex;
    std::vector<std::wstring> _languageCodes;
    std::map<std::uint64_t, std::vector<std::wstring>> _messages;
    std::uint64_t _currentLanguage = DEFAULT_LANGUAGE;
};

}  // namespace common
