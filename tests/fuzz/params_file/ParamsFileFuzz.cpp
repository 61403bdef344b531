// A parameter file: opened, changed once (which saves it), and opened again.
// The input is the file's content, then optionally a key and a value to set,
// parted by zero bytes. What the first layer reads, the second must read too.
#include "common/params/JsonFileParams.h"

#include "fuzz/support/FuzzInput.h"

#include <fstream>
#include <map>

namespace {

std::map<std::string, std::string> valuesOf(const common::JsonFileParams& layer) {
    std::map<std::string, std::string> values;
    for (const std::string& key : layer.getKeys()) {
        values[key] = layer.getValue(key, "(absent)");
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pieces = fuzzsupport::splitAtZero(data, size, 3);
    const std::string path = fuzzsupport::scratch().file("params.json");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << pieces[0];

    common::JsonFileParams first(path, false);
    const std::string key = pieces.size() == 3 ? pieces[1] : "Saved";
    const std::string value = pieces.size() == 3 ? pieces[2] : "1";
    fuzzsupport::require(first.setValue(key, value), "a writable layer saves");
    fuzzsupport::require(first.hasValue(key), "a key just set is there");

    const common::JsonFileParams second(path, true);
    fuzzsupport::require(valuesOf(second) == valuesOf(first), "a saved file reads back as it was");
    return 0;
}
