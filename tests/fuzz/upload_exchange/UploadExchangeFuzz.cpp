// The crash upload's HTTP exchange: a server on the loopback answers the
// upload with the input, whatever it holds, and closes. The upload must end
// within its time limit with an outcome, whatever the answer.
#include "crashpad/handler/HttpUpload.h"

#include "fuzz/support/FuzzInput.h"
#include "support/CannedAnswerServer.h"

namespace {

constexpr std::chrono::seconds kUploadLimit{5};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testsupport::CannedAnswerServer server;
    static const auto url =
        crashpad::handler::parseUploadUrl("http://127.0.0.1:" + std::to_string(server.port()) + "/api/dump?token=t");
    server.setAnswer(fuzzsupport::text(data, size));
    const auto started = std::chrono::steady_clock::now();
    const crashpad::handler::UploadResult result =
        crashpad::handler::postForm(*url, "multipart/form-data; boundary=b", "--b--\r\n", kUploadLimit);
    fuzzsupport::require(std::chrono::steady_clock::now() - started < kUploadLimit + std::chrono::seconds(1),
                         "the upload ends within its limit");
    fuzzsupport::require(result.answered || !result.error.empty(), "an upload without a status says why");
    return 0;
}
