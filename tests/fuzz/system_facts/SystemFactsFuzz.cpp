// The readers of /proc, /sys and /etc, on a fixture root made from the
// input: its zero bytes part the files' contents, in the order of kFiles,
// then the counters of a second sample. Every fact and sampler is read.
#include "common/helper/HelperClient.h"
#include "common/params/ComputerParams.h"
#include "common/platform/AddressInfo.h"
#include "common/platform/NetworkUsage.h"
#include "common/platform/ProcessMetrics.h"
#include "common/platform/ProcessorUsage.h"
#include "common/platform/SystemInformation.h"
#include "macos/PreferredLanguages.h"
#include "macos/SystemFacts.h"
#include "macos/SystemRoot.h"
#include "macos/UserDatabase.h"

#include "fuzz/support/FuzzInput.h"

#include <filesystem>
#include <fstream>

namespace {

// Turns one input into a small tree of system files under a scratch root, points the readers at it
// and calls them one after another. No result is compared, so a run fails only when a reader
// crashes or a sanitizer reports. The samplers are made while the first contents are in place and
// polled after some files are rewritten, so that order must stay.
const char* const kFiles[] = {
    "/proc/stat",
    "/proc/meminfo",
    "/proc/cpuinfo",
    "/proc/net/dev",
    "/proc/mounts",
    "/proc/101/stat",
    "/proc/101/statm",
    "/proc/sys/kernel/hostname",
    "/proc/sys/kernel/arch",
    "/proc/sys/kernel/osrelease",
    "/etc/os-release",
    "/etc/machine-info",
    "/etc/machine-id",
    "/etc/default/locale",
    "/etc/passwd",
    "/etc/login.defs",
    "/sys/class/dmi/id/product_name",
    "/sys/class/dmi/id/product_serial",
    "/sys/class/dmi/id/bios_version",
    "/run/systemd/seats/seat0",
};
// 20 files, so an input is cut into at most 23 pieces: 0 to 19 fill kFiles, 20 to 22 fill
// kSecondSample.
constexpr std::size_t kFileCount = sizeof(kFiles) / sizeof(kFiles[0]);
// Read again for the samplers' second sample.
const char* const kSecondSample[] = {"/proc/stat", "/proc/net/dev", "/proc/101/stat"};

void write(const std::string& root, const std::string& path, const std::string& content) {
    // Joined as strings because the path starts with a slash: the path operator / would drop the
    // root and name the machine's real file.
    const std::filesystem::path file = root + path;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the content is on file before a
    // reader opens it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string root = fuzzsupport::scratch().file("system");
    macos::setSystemRoot(root);
    const auto pieces = fuzzsupport::splitAtZero(data, size, kFileCount + 3);
    for (std::size_t i = 0; i < kFileCount; ++i) {
        // A file without a piece is emptied rather than skipped, since the folder outlives the run
        // and would otherwise show an earlier input's content.
        write(root, kFiles[i], i < pieces.size() ? pieces[i] : "");
    }

    const auto facts = macos::ISystemFacts::create();
    const platform::SystemInformation information(facts);
    information.GetOperatingEnvironmentData();
    information.GetMemoryUsage();
    information.GetLogicalDrives();
    information.GetMACAddresses();
    information.GetUserLocale();
    const common::AddressInfo addresses(facts);
    addresses.getHostName();
    addresses.getBiosSerialNumber();
    common::ComputerParams::getEncryptionHostId();
    macos::preferredLanguages();
    macos::IUserDatabase::create()->localUsers();
    helper::HelperClient::GetActiveUserId();

    std::uint64_t now = 1000000;
    // Captures by reference, so the samplers see the later step of now.
    const auto clock = [&now] { return now; };
    const auto processor = platform::ProcessorUsage::Create(facts);
    const auto network = platform::NetworkUsage::Create(facts, clock);
    const auto processes = platform::ProcessMetrics::Create(facts, clock);
    for (std::size_t i = 0; i < 3; ++i) {
        // A missing piece leaves the first content: 21 pieces rewrite /proc/stat alone.
        if (kFileCount + i < pieces.size()) {
            write(root, kSecondSample[i], pieces[kFileCount + i]);
        }
    }
    // Moves the clock from 1000000 to 1000001, a difference of one rather than zero.
    now += 1;
    processor->Poll();
    network->Poll();
    processes->Poll();
    return 0;
}
