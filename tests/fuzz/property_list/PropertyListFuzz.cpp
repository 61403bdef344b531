// XML property lists, as launchd job files are: the input is read as one;
// what reads is written again and must read back the same. Beside it, the
// nesting walk that guards the reader must agree with the XML parser.
#include "macos/PropertyList.h"
#include "macos/XmlNesting.h"

#include "fuzz/support/FuzzInput.h"
#include "support/XmlElementDepth.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string xml = fuzzsupport::text(data, size);
    // Only texts the walk lets through reach the parser; for them it must
    // see the nesting the parser builds (for deeper ones it stops counting).
    constexpr std::size_t limit = 512;
    const std::size_t walked = macos::xmlNestingDepth(xml, limit);
    if (walked <= limit) {
        const auto parsed = testsupport::parsedElementDepth(xml);
        fuzzsupport::require(!parsed || *parsed == walked, "the nesting walk agrees with the parser");
    }

    const std::string path = fuzzsupport::scratch().file("job.plist");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << xml;
    const auto read = macos::readPropertyList(path);
    if (!read) {
        return 0;
    }
    fuzzsupport::require(macos::writePropertyList(path, *read), "a property list read can be written");
    const auto again = macos::readPropertyList(path);
    fuzzsupport::require(again.has_value() && *again == *read, "a property list written reads back the same");
    return 0;
}
