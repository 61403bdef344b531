#include "macos/Unzip.h"

#include "macos/ZipDirectory.h"

#include <filesystem>

namespace macos {

namespace {

constexpr const char* kUnzip = "/usr/bin/unzip";

IProcessRunner::Result runUnzip(const std::vector<std::string>& arguments, const UnzipOptions& options) {
    if (options.timeLimit.count() > 0) {
        return processRunner()->runWithTimeLimit(kUnzip, arguments, options.timeLimit);
    }
    return processRunner()->run(kUnzip, arguments);
}

}  // namespace

std::string unzipLiteralPath(const std::string& archive) {
    std::string literal;
    for (const char c : archive) {
        if (c == '[' || c == '*' || c == '?') {
            literal += std::string("[") + c + "]";
        } else {
            literal += c;
        }
    }
    return literal;
}

IProcessRunner::Result unzipTest(const std::string& archive, UnzipOptions options) {
    return runUnzip({"-t", unzipLiteralPath(archive)}, options);
}

UnzipExtraction unzipInto(const std::string& archive, const std::string& folder, UnzipOptions options) {
    UnzipExtraction extraction;
    const auto entries = readZipDirectory(archive);
    if (!entries) {
        extraction.refusal = "its directory cannot be read";
        return extraction;
    }
    extraction.refusal = zipEntryProblem(*entries);
    if (!extraction.refusal.empty()) {
        return extraction;
    }
    std::vector<std::string> arguments;
    if (options.quiet) {
        arguments.emplace_back("-q");
    }
    arguments.insert(arguments.end(), {"-o", unzipLiteralPath(archive), "-d", folder});
    extraction.status = runUnzip(arguments, options).status;
    if (extraction.status != 0) {
        return extraction;
    }
    // Links are made as the archive says; one that leads out must not stay
    // for a later writer to follow.
    for (std::string link = linkLeavingFolder(folder); !link.empty(); link = linkLeavingFolder(folder)) {
        if (extraction.refusal.empty()) {
            extraction.refusal = "the link '" + link + "' leads outside the folder";
        }
        std::error_code error;
        if (link == folder || !std::filesystem::remove(link, error)) {
            break;
        }
    }
    return extraction;
}

}  // namespace macos
