// The bundle's extended attribute: its value is the input.
#include "common/params/ExtendedAttributesParamsReader.h"

#include "fuzz/support/FuzzInput.h"
#include "support/macos/FakeExtendedAttributes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto attributes = std::make_shared<testsupport::FakeExtendedAttributes>();
    // The path and attribute name here must match those the reader is built with, or the input
    // would not reach it.
    attributes->set("/Quillon.app", "com.kelvoro.quillon", fuzzsupport::text(data, size));
    const common::ExtendedAttributesParamsReader layer("com.kelvoro.quillon", "/Quillon.app", attributes);
    // An input that yields no keys passes unchecked; the value read is dropped, since only the
    // reading is exercised.
    for (const std::string& key : layer.getKeys()) {
        fuzzsupport::require(layer.hasValue(key), "every key listed is found");
        layer.getValue(key, "");
    }
    return 0;
}
