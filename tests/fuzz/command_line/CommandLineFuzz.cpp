// The command line: the input's zero bytes part the arguments, the first one
// being the program's path.
#include "common/params/CommandLineParams.h"

#include "fuzz/support/FuzzInput.h"

// Splits the input into arguments, parses them and, for each key found, checks lookup and removal
// in differing case.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = fuzzsupport::splitAtZero(data, size, 4096);
    common::CommandLineParams params(arguments);
    for (const std::string& key : params.getKeys()) {
        fuzzsupport::require(params.hasValue(key) && params.hasValue(common::caseFreeKey(key)),
                             "every key listed is found, in any case");
        std::string upper = key;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        // The two defaults differ on purpose: if neither lookup found the key, "\x01" would be
        // compared with "\x02" and fail, where a shared default would hide the loss.
        fuzzsupport::require(params.getValue(upper, "\x01") == params.getValue(key, "\x02"),
                             "keys match without regard to case");
        fuzzsupport::require(params.removeValue(upper) && !params.hasValue(key), "a removed key is gone");
    }
    return 0;
}
