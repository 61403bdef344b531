// The masking of payloads in log lines. Read as the receivers of the
// payload read it (the serialization framework's reader, and the same again
// for every string that holds a JSON text), the masked text must show no
// value of a member named "password", "pinCode" or "text" at any depth. A text
// without such a member is shown as it came, or as "***" when it nests too
// deeply to be walked.
#include "interprocess/PayloadMasking.h"
#include "persistence/Json.h"

#include "fuzz/support/FuzzInput.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char* kMask = "***";

constexpr const char* kSecretNames[] = {"password", "pinCode", "text"};

// As a reader finds a member by its name.
bool isSecretName(const rapidjson::Value& name) {
    const std::string text(name.GetString(), name.GetStringLength());
    for (const char* secret : kSecretNames) {
        if (text == secret) {
            return true;
        }
    }
    return false;
}

// Names such as "password\u0000x" may be masked as well.
bool mayBeMasked(const rapidjson::Value& name) {
    for (const char* secret : kSecretNames) {
        if (std::strcmp(name.GetString(), secret) == 0) {
            return true;
        }
    }
    return false;
}

bool isMask(const rapidjson::Value& value) {
    return value.IsString() && std::strcmp(value.GetString(), kMask) == 0 && value.GetStringLength() == 3;
}

// Walks the text as its readers would, without recursion: texts nested a
// hundred thousand levels deep read. Counts the secret members whose value
// is not the mask, and all members that may be masked.
struct Secrets {
    int shown = 0;
    int all = 0;
};

Secrets secretsIn(const std::string& text) {
    Secrets secrets;
    std::vector<std::unique_ptr<persistence::ParsedJson>> documents;
    std::vector<const rapidjson::Value*> pending;
    documents.push_back(std::make_unique<persistence::ParsedJson>(text));
    if (!documents.back()->ok()) {
        return secrets;
    }
    pending.push_back(&documents.back()->root());
    while (!pending.empty()) {
        const rapidjson::Value& value = *pending.back();
        pending.pop_back();
        if (value.IsObject()) {
            for (const auto& member : value.GetObject()) {
                if (mayBeMasked(member.name)) {
                    ++secrets.all;
                    secrets.shown += isSecretName(member.name) && !isMask(member.value) ? 1 : 0;
                } else {
                    pending.push_back(&member.value);
                }
            }
        } else if (value.IsArray()) {
            for (const auto& element : value.GetArray()) {
                pending.push_back(&element);
            }
        } else if (value.IsString()) {
            auto nested =
                std::make_unique<persistence::ParsedJson>(std::string(value.GetString(), value.GetStringLength()));
            if (nested->ok() && !nested->root().IsNumber() && !nested->root().IsBool() && !nested->root().IsNull()) {
                pending.push_back(&nested->root());
                documents.push_back(std::move(nested));
            }
        }
    }
    return secrets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzzsupport::text(data, size);
    const std::string masked = interprocess::maskPayload(text);
    if (masked == kMask) {
        return 0;
    }
    fuzzsupport::require(secretsIn(masked).shown == 0, "no secret shows in a masked payload");
    if (secretsIn(text).all == 0) {
        fuzzsupport::require(masked == text, "a payload without secrets is shown as it came");
    }
    return 0;
}
