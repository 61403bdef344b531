#pragma once

#include "common/localization/IMessageMap.h"

#include <memory>
#include <string>

namespace ui {

// The message catalogue "messages.bin" of the main bundle as the windows
// read it: texts by message id, in one language, as UTF-8. Main thread
// only.
class LocalizationWrapper {
public:
    // initWithLang: the catalogue loaded, the language of the code selected
    // (the default texts when the catalogue has none for it).
    explicit LocalizationWrapper(const std::string& language);
    ~LocalizationWrapper();
    LocalizationWrapper(const LocalizationWrapper&) = delete;
    LocalizationWrapper& operator=(const LocalizationWrapper&) = delete;

    // The text of the id with no parameters; empty for an id the catalogue
    // lacks.
    std::string getLocMessage(int id) const;
    // The text with its placeholder "${0}" filled by the parameter.
    std::string getLocMessage(int id, const std::string& param1) const;
    // The text with that many parameters, which must be zero-terminated
    // wide strings: handed on unchanged to the catalogue.
    std::string getLocMessage(int id, int paramCount, ...) const;

    common::IMessageMap& msgMap() const { return *_msgMap; }

private:
    std::unique_ptr<common::IMessageMap> _msgMap;
};

}  // namespace ui
