/*
 * Reads texts as booleans and builds the dump and the write-back of a source purely on the virtual
 * getKeys, hasValue, getValue and setValue, so a derived source gets both without code of its own.
 */
#include "common/params/IParams.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

namespace common {

namespace detail {

bool parameterTextAsBool(const std::string& text) {
    const std::string word = boost::algorithm::trim_copy_if(text, boost::algorithm::is_any_of(" \t\r\n\f\v"));
    if (boost::algorithm::iequals(word, "true", std::locale::classic())) {
        return true;
    }
    if (boost::algorithm::iequals(word, "false", std::locale::classic())) {
        return false;
    }
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    long value = 0;
    in >> value;
    // A text without a leading number leaves 0 here, so "yes" is false, while "2x" stops at the x
    // and is true.
    return value != 0;
}

}  // namespace detail

IParams::~IParams() = default;

std::string IParams::toString() const {
    std::string text;
    for (const std::string& key : getKeys()) {
        text += key + ": " + getValue(key, std::string()) + "\n";
    }
    return text;
}

void IParams::persistArguments(const std::set<std::string>& keys) {
    for (const std::string& key : keys) {
        if (hasValue(key)) {
            setValue(key, getValue(key, std::string()));
        }
    }
}

}  // namespace common
