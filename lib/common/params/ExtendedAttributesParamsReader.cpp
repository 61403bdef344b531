/*
 * Loads launch parameters from an extended attribute into a JSON document during construction and
 * serves them from that document afterwards. The constructor fetches the text with readAttribute,
 * then parse fills the document, and the lookup methods query it through the jsonparams helpers.
 * An attribute that cannot be read or parsed leaves the layer without keys, so a caller sees only
 * its default values.
 */
#include "common/params/ExtendedAttributesParamsReader.h"

#include "common/logging/ILogger.h"
#include "common/logging/Sensitive.h"
#include "macos/ExtendedAttributes.h"

#include <vector>

namespace common {

ExtendedAttributesParamsReader::ExtendedAttributesParamsReader(
    const std::string& attributeName, const std::string& bundlePath,
    std::shared_ptr<macos::IExtendedAttributes> attributes)
    : _logger(ILogger::create("ExtendedAttributesParamsReader")) {
    if (!attributes) {
        attributes = macos::IExtendedAttributes::create();
    }
    // Sets up an object with no members, which is what the lookups see when the attribute is
    // missing or empty.
    _document.SetObject();
    const std::string text = readAttribute(*attributes, attributeName, bundlePath);
    if (!text.empty()) {
        parse(text);
    }
}

// Defined here, where ILogger is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
ExtendedAttributesParamsReader::~ExtendedAttributesParamsReader() = default;

std::string ExtendedAttributesParamsReader::readAttribute(const macos::IExtendedAttributes& attributes,
                                                          const std::string& name,
                                                          const std::string& path) const {
    const std::int64_t size = attributes.size(path, name);
    if (size <= 0) {
        _logger->warning("Get extend attributes for length failed. Length is 0");
        return {};
    }
    // The extra byte stays zero because read is given only size bytes: a 20-byte attribute gets a
    // buffer of 21, so the text taken from it below is terminated even when the attribute holds no
    // zero byte.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
    const std::int64_t read = attributes.read(path, name, buffer.data(), static_cast<std::size_t>(size));
    if (read <= 0) {
        _logger->warning("Get extend attributes. Length is %ld", static_cast<long>(size));
        return {};
    }
    // The text ends at the first zero byte, as a C string would.
    const std::string text(buffer.data());
    _logger->info("Extend attributes: %s", markSensitive(text).c_str());
    return text;
}

void ExtendedAttributesParamsReader::parse(const std::string& text) {
    const rapidjson::ParseResult parsed = jsonparams::parse(_document, text);
    if (parsed.IsError()) {
        _logger->warning("Parse error occured from extended attributes. Error message: %s Attributes string: %s, ",
                         jsonparams::parseErrorText(parsed.Code()), markSensitive(text).c_str());
        // Tools that write the attribute sometimes leave stray bytes after a
        // flat object: take the text up to its first closing brace.
        const auto brace = text.find('}');
        if (brace == std::string::npos) {
            _document.SetObject();
            return;
        }
        // {"a":"1"}xyz is cut to {"a":"1"}, which parses. With a nested object, {"a":{"b":1}}xyz
        // is cut after the inner brace, so the second parse fails too.
        const std::string piece = text.substr(0, brace + 1);
        const rapidjson::ParseResult again = jsonparams::parse(_document, piece);
        if (again.IsError()) {
            _logger->warning("Parse error occured again from extended attributes. Error message: %s Attributes string: %s",
                             jsonparams::parseErrorText(again.Code()), markSensitive(piece).c_str());
            _document.SetNull();  // no keys at all
            // Returning here keeps the null; the check below would turn it into an empty object.
            return;
        }
    }
    // Valid JSON need not be an object: a root such as [1] or 5 is replaced by an object with no
    // members.
    if (!_document.IsObject()) {
        _document.SetObject();
    }
}

bool ExtendedAttributesParamsReader::isReadOnly() const {
    return true;
}

std::string ExtendedAttributesParamsReader::getValue(const std::string& key, const std::string& defaultValue) const {
    return jsonparams::memberText(_document, key, defaultValue);
}

bool ExtendedAttributesParamsReader::setValue(const std::string&, const std::string&) {
    return false;
}

bool ExtendedAttributesParamsReader::hasValue(const std::string& key) const {
    return jsonparams::hasMember(_document, key);
}

bool ExtendedAttributesParamsReader::removeValue(const std::string&) {
    return false;
}

std::set<std::string> ExtendedAttributesParamsReader::getKeys() const {
    return jsonparams::memberNames(_document);
}

}  // namespace common
