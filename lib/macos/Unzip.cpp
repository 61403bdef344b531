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

namespace {

// Why the archive must not be unpacked: its directory, an entry that would
// lead out, or more bytes than the bound; empty when it may.
std::string refusalBeforeUnzip(const std::string& archive, const UnzipOptions& options) {
    const auto entries = readZipDirectory(archive);
    if (!entries) {
        return "its directory cannot be read";
    }
    std::string refusal = zipEntryProblem(*entries);
    if (refusal.empty()) {
        refusal = zipUnpackedSize(archive, *entries, options.byteLimit).problem;
    }
    return refusal;
}

UnzipExtraction extract(const std::string& archive, const std::string& folder, const UnzipOptions& options) {
    UnzipExtraction extraction;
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

}  // namespace

std::string unzipRefusal(const std::string& archive, UnzipOptions options) {
    return readZipDirectory(archive) ? refusalBeforeUnzip(archive, options) : std::string();
}

UnzipExtraction unzipInto(const std::string& archive, const std::string& folder, UnzipOptions options) {
    if (std::string refusal = refusalBeforeUnzip(archive, options); !refusal.empty()) {
        return UnzipExtraction{-1, std::move(refusal)};
    }
    return extract(archive, folder, options);
}

UnzipTestedExtraction unzipTestedInto(const std::string& archive, const std::string& folder,
                                      UnzipOptions options) {
    UnzipTestedExtraction result;
    if (std::string refusal = refusalBeforeUnzip(archive, options); !refusal.empty()) {
        result.extraction = UnzipExtraction{-1, std::move(refusal)};
        // Not even the test inflates an archive refused by its count; one
        // whose directory cannot be read it reports at once.
        if (!readZipDirectory(archive)) {
            result.test = unzipTest(archive, options);
            result.tested = true;
        }
        return result;
    }
    // Both read the archive alone; unzip's inflating is what takes the time,
    // and two runs share it between two processors.
    auto test = std::async(std::launch::async, [&archive, options] { return unzipTest(archive, options); });
    result.extraction = extract(archive, folder, options);
    result.test = test.get();
    result.tested = true;
    return result;
}

}  // namespace macos
