// The crash handler's command line: the input's zero bytes part the
// arguments. Options read are written again by the client's own builder and
// must read back the same.
#include "crashpad/client/HandlerOptions.h"

#include "fuzz/support/FuzzInput.h"

namespace {

// Compares field by field, so a field added to the options must be added here too, or its loss in
// the round trip goes unnoticed.
bool sameOptions(const crashpad::internal::HandlerOptions& a, const crashpad::internal::HandlerOptions& b) {
    return a.database == b.database && a.metricsDir == b.metricsDir && a.urlDescriptor == b.urlDescriptor &&
           a.annotations == b.annotations && a.clientPid == b.clientPid && a.extraArguments == b.extraArguments;
}

// The argv pointers borrow from the strings in arguments, which must stay unchanged during the
// call. The error text is dropped; only the verdict is returned.
bool parse(const std::vector<std::string>& arguments, crashpad::internal::HandlerOptions* options) {
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::string error;
    return crashpad::internal::parseHandlerCommandLine(static_cast<int>(argv.size()), argv.data(), options, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = fuzzsupport::splitAtZero(data, size, 4096);
    crashpad::internal::HandlerOptions options;
    if (!parse(arguments, &options)) {
        return 0;
    }
    fuzzsupport::require(!options.database.empty(), "a handler always has its database");
    crashpad::internal::HandlerOptions again;
    // The input's first argument leads the rebuilt line again. The left side must run first, as it
    // fills again before the comparison; a rebuilt line that is refused fails the check as well.
    fuzzsupport::require(parse(crashpad::internal::handlerCommandLine(arguments[0], options), &again) &&
                             sameOptions(again, options),
                         "options written read back the same");
    return 0;
}
