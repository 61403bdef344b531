#include "macos/Unzip.h"

#include "macos/ZipDirectory.h"

#include <atomic>
#include <filesystem>
#include <future>

namespace macos {

namespace {

constexpr const char* kUnzip = "/usr/bin/unzip";

std::atomic<std::uint64_t> byteLimit{kDefaultUnzipByteLimit};

IProcessRunner::Result runUnzip(const std::vector<std::string>& arguments, const UnzipOptions& options) {
    if (options.timeLimit.count() > 0) {
        return processRunner()->runWithTimeLimit(kUnzip, arguments, options.timeLimit);
    }
    return processRunner()->run(kUnzip, arguments);
}

// Links are made as the archive says; one that leads out must not stay for a
// later writer to follow, also after a run that failed half-way.
std::string removeLinksLeaving(const std::string& folder) {
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, missing))) {
        return {};
    }
    std::string first;
    for (std::string link = linkLeavingFolder(folder); !link.empty(); link = linkLeavingFolder(folder)) {
        if (first.empty()) {
            first = link;
        }
        std::error_code error;
        if (link == folder || !std::filesystem::remove(link, error)) {
            break;
        }
    }
    return first;
}

}  // namespace

std::uint64_t unzipByteLimit() { return byteLimit.load(); }

void setUnzipByteLimit(std::uint64_t bytes) { byteLimit.store(bytes); }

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
    std::vector<std::string> arguments{"-t"};
    if (options.quiet) {
        arguments.emplace_back("-q");
    }
    arguments.push_back(unzipLiteralPath(archive));
    return runUnzip(arguments, options);
}

UnzipExtraction unzipInto(const std::string& archive, const std::string& folder, UnzipOptions options) {
    UnzipExtraction extraction;
    const auto entries = readZipDirectory(archive);
    if (!entries) {
        extraction.refusal = "its directory cannot be read";
        return extraction;
    }
    extraction.refusal = zipEntryProblem(*entries);
    if (extraction.refusal.empty()) {
        extraction.refusal = zipUnpackedSize(archive, *entries, options.byteLimit).problem;
    }
    if (!extraction.refusal.empty()) {
        return extraction;
    }
    std::vector<std::string> arguments;
    if (options.quiet) {
        arguments.emplace_back("-q");
    }
    arguments.insert(arguments.end(), {"-o", unzipLiteralPath(archive), "-d", folder});
    extraction.status = runUnzip(arguments, options).status;
    if (const std::string link = removeLinksLeaving(folder); !link.empty()) {
        extraction.refusal = "the link '" + link + "' leads outside the folder";
    }
    return extraction;
}

UnzipTestedExtraction unzipTestedInto(const std::string& archive, const std::string& folder,
                                      UnzipOptions options) {
    // Both read the archive alone; unzip's inflating is what takes the time,
    // and two runs share it between two processors.
    auto test = std::async(std::launch::async, [&archive, options] { return unzipTest(archive, options); });
    UnzipTestedExtraction result;
    result.extraction = unzipInto(archive, folder, options);
    result.test = test.get();
    return result;
}

}  // namespace macos
