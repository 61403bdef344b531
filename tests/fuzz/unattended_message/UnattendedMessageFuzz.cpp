// A text of the unattended backend: a message on the daemon's web socket, or
// the body of a REST answer. Whatever is recognised is a record of the name
// it carries, which writes and reads back the same; the REST answers read
// into their records or not, without harm either way.
#include "unattended/protocol/MessageRecognition.h"

#include "common/logging/ILogger.h"
#include "persistence/Json.h"

#include "fuzz/support/FuzzInput.h"

#include <string>
#include <variant>

namespace {

template <typename Record>
void requireStable(const Record& record) {
    std::string written;
    fuzzsupport::require(persistence::json_serialize(record, written), "a read record can be written");
    Record again;
    fuzzsupport::require(persistence::json_deserialize(written, again), "a written record reads");
    std::string writtenAgain;
    fuzzsupport::require(persistence::json_serialize(again, writtenAgain) && writtenAgain == written,
                         "a written record reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto logger = common::ILogger::create("SessionController");
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (const auto message = quillon::unattended::recognizeBackendMessage(bytes, *logger)) {
        std::visit(
            [](const auto& record) {
                using Record = std::decay_t<decltype(record)>;
                fuzzsupport::require(record.Type == Record{}.Type, "a message is read as the record it names");
                requireStable(record);
            },
            *message);
        if (const auto* applet = std::get_if<quillon::unattended::DownloadApplet>(&*message)) {
            static_cast<void>(applet->isForced());
        }
    }
    const std::string text = fuzzsupport::text(data, size);
    quillon::unattended::DownloadApplet applet;
    if (persistence::json_deserialize(text, applet)) {
        requireStable(applet);
    }
    quillon::unattended::UpdateYourself update;
    if (persistence::json_deserialize(text, update)) {
        requireStable(update);
    }
    return 0;
}
