/*
 * Looks up localized messages by id in a message map that works in wide strings, converting the
 * language code and results at this boundary. The constructor loads the messages and then selects
 * the language.
 */
#include "ui/LocalizationWrapper.h"

#include "common/util/Utf.h"

#include <cstdarg>

namespace ui {

LocalizationWrapper::LocalizationWrapper(const std::string& language) : _msgMap(common::IMessageMap::create()) {
    // The resource id is not used on this platform.
    _msgMap->loadMessageArray(0);
    _msgMap->setLanguageByCode(common::util::toWideString(language).c_str());
}

LocalizationWrapper::~LocalizationWrapper() = default;

std::string LocalizationWrapper::getLocMessage(int id) const {
    // Cast to unsigned, -1 would become the id 4294967295.
    if (id < 0) {
        return std::string();
    }
    return common::util::toString(_msgMap->getLocMessage(static_cast<std::uint32_t>(id), 0));
}

std::string LocalizationWrapper::getLocMessage(int id, const std::string& param1) const {
    if (id < 0) {
        return std::string();
    }
    // Holds the wide text that c_str() points into during the lookup.
    const std::wstring parameter = common::util::toWideString(param1);
    return common::util::toString(_msgMap->getLocMessage(static_cast<std::uint32_t>(id), 1, parameter.c_str()));
}

std::string LocalizationWrapper::getLocMessage(int id, int paramCount, ...) const {
    if (id < 0 || paramCount < 0) {
        return std::string();
    }
    va_list args;
    va_start(args, paramCount);
    // The variadic arguments are passed on unconverted, and paramCount must not exceed the number
    // actually given.
    const std::wstring text =
        _msgMap->getLocMessage(static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(paramCount), args);
    va_end(args);
    return common::util::toString(text);
}

}  // namespace ui
