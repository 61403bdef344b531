// The message catalogue "messages.bin": the input is read as a catalogue
// file (its size, then the table compressed with LZF) and as a table that is
// already decompressed.
#include "common/localization/MessageMap.h"

#include "fuzz/support/FuzzInput.h"

namespace {

void readEveryText(common::MessageMap& catalogue) {
    for (const wchar_t* code : {L"en", L"de", L"pt-BR", L"pt", L"", L"zz"}) {
        catalogue.setLanguageByCode(code);
        for (std::uint32_t id = 0; id < 64; ++id) {
            catalogue.getRawMessage(id);
            catalogue.getLocMessage(id, 3, L"first", L"${1}${0}", static_cast<const wchar_t*>(nullptr));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    common::MessageMap compressed;
    compressed.loadCompressedBuffer(data, size);
    readEveryText(compressed);

    common::MessageMap plain;
    plain.loadPlainBuffer(data, size);
    readEveryText(plain);
    return 0;
}
