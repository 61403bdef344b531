#pragma once

#include "common/params/IParams.h"
#include "common/params/JsonParamValue.h"

#include <memory>
#include <string>

namespace macos {
class IExtendedAttributes;
}

namespace common {

class ILogger;

// The launch parameters kept as a JSON object in an extended attribute of the
// application bundle ("com.kelvoro.quillon" for the service roles). Only the
// root's members are keys, matched exactly; values read as in a JSON parameter
// file. Read once, here; read-only.
class ExtendedAttributesParamsReader final : public IParams {
public:
    // `bundlePath` is the application bundle's folder, or the executable when
    // the program runs without a bundle. Never fails: a missing or broken
    // attribute gives an empty layer.
    ExtendedAttributesParamsReader(const std::string& attributeName, const std::string& bundlePath,
                                   std::shared_ptr<macos::IExtendedAttributes> attributes = nullptr);
    ~ExtendedAttributesParamsReader() override;
    ExtendedAttributesParamsReader(const ExtendedAttributesParamsReader&) = delete;
    ExtendedAttributesParamsReader& operator=(const ExtendedAttributesParamsReader&) = delete;

    bool isReadOnly() const override;
    std::string getValue(const std::string& key, const std::string& defaultValue) const override;
    bool setValue(const std::string& key, const std::string& value) override;
    bool hasValue(const std::string& key) const override;
    bool removeValue(const std::string& key) override;
    std::set<std::string> getKeys() const override;

private:
    std::string readAttribute(const macos::IExtendedAttributes& attributes, const std::string& name,
                              const std::string& path) const;
    void parse(const std::string& text);

    jsonparams::Document _document;
    std::unique_ptr<ILogger> _logger;
};

}  // namespace common
