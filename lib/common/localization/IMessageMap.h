#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

namespace common {

// The localised texts of the user interfaces, by message number, from the
// catalogue "messages.bin" in the application's resources.
class IMessageMap {
public:
    // An empty catalogue: every text is empty until loadMessageArray.
    static std::unique_ptr<IMessageMap> create();

    virtual ~IMessageMap() = default;

    // Loads "messages.bin" from the main bundle's resources and selects "en".
    // The resource id is not used on this platform (callers pass 0). A
    // missing or empty file leaves the catalogue as it was.
    virtual void loadMessageArray(std::int32_t resourceId) = 0;

    // Selects the language of the code, ignoring case, else the language
    // before the code's first hyphen (pt-BR gives pt). True when one matched;
    // otherwise the default texts are selected.
    virtual bool setLanguageByCode(const wchar_t* code) = 0;

    // The message's text in the selected language with its placeholders
    // ${0}, ${1}, ... filled by the count zero-terminated wide texts that
    // follow.
    virtual std::wstring getLocMessage(std::uint32_t id, std::uint32_t count, ...) = 0;
    virtual std::wstring getLocMessage(std::uint32_t id, std::uint32_t count, va_list args) = 0;

    // The message's text unformatted; empty for an unknown number. Valid
    // until the catalogue is loaded again or destroyed.
    virtual const wchar_t* getRawMessage(std::uint32_t id) = 0;
};

}  // namespace common
