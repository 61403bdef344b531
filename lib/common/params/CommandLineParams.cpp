/*
 * Turns the process arguments into a map of options, keyed by the lower-cased name, when the
 * object is built; every lookup lower-cases its key the same way.
 */
#include "common/params/CommandLineParams.h"

#include "common/util/AsciiCase.h"

namespace common {

namespace {

// A lone "-" is too short to be an option, so it can stand as a value: "-Input -" gives Input the
// value "-".
bool isOption(const std::string& argument) {
    return argument.size() >= 2 && argument[0] == '-';
}

}  // namespace

std::string caseFreeKey(const std::string& key) { return util::toLowerAscii(key); }

CommandLineParams::CommandLineParams(const std::vector<std::string>& arguments) {
    // A value never begins with a dash: "-Level -5" is the option level with
    // "1", then the option 5 with "1".
    std::size_t index = 1;
    while (index < arguments.size()) {
        const std::string& argument = arguments[index];
        if (!isOption(argument)) {
            // A word with no option right before it is dropped: in "prog x -a 1 2" both x and 2
            // are skipped.
            ++index;
            continue;
        }
        // Only one dash is cut off, so "--Level" is stored under the key "-level".
        const std::string name = argument.substr(1);
        if (index + 1 < arguments.size() && !isOption(arguments[index + 1])) {
            // A repeated option replaces spelling and value together: after "-Level 3 -level 4"
            // the one entry has the spelling "level" and the value "4".
            _options[caseFreeKey(name)] = Option{name, arguments[index + 1]};
            index += 2;
        } else {
            _options[caseFreeKey(name)] = Option{name, "1"};
            ++index;
        }
    }
}

bool CommandLineParams::isReadOnly() const {
    return true;
}

std::string CommandLineParams::getValue(const std::string& key, const std::string& defaultValue) const {
    const auto found = _options.find(caseFreeKey(key));
    return found == _options.end() ? defaultValue : found->second.value;
}

bool CommandLineParams::setValue(const std::string&, const std::string&) {
    return false;
}

bool CommandLineParams::hasValue(const std::string& key) const {
    return _options.count(caseFreeKey(key)) != 0;
}

bool CommandLineParams::removeValue(const std::string& key) {
    _options.erase(caseFreeKey(key));
    return true;
}

std::set<std::string> CommandLineParams::getKeys() const {
    std::set<std::string> keys;
    for (const auto& entry : _options) {
        keys.insert(entry.second.spelling);
    }
    return keys;
}

}  // namespace common
