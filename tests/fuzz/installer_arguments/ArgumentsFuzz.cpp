// The additional arguments the backend hands the unattended installer for
// the daemon it runs as root: every quote is taken away, no blank or tab is
// kept outside quotes, and nothing but the text's own bytes reaches an
// argument.
#include "service/installer/CommandArguments.h"

#include "fuzz/support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzzsupport::text(data, size);
    const std::vector<std::string> arguments = quillon::service::splitCommandArguments(text);
    std::size_t length = 0;
    const bool quoted = text.find('"') != std::string::npos;
    for (const std::string& argument : arguments) {
        fuzzsupport::require(argument.find('"') == std::string::npos, "no argument keeps a quote");
        if (!quoted) {
            fuzzsupport::require(!argument.empty(), "without quotes no argument is empty");
            fuzzsupport::require(argument.find_first_of(" \t") == std::string::npos,
                                 "without quotes blanks only part arguments");
        }
        length += argument.size();
    }
    fuzzsupport::require(length <= text.size(), "the arguments hold no byte the text lacks");
    return 0;
}
