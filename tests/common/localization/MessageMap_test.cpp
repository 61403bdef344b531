/*
 * Checks the message catalogue from source text to filled-in message. One path reads the built
 * fixture: the resource folder is redirected, the map loads its file from there, and the tests
 * then select languages and fill placeholders. A second path writes a table by hand, compresses it
 * behind a size field and gives the bytes straight to the map, which allows damage at a chosen
 * place. The last tests run the build tool as a separate process and load what it wrote. Selecting
 * a language changes the map for later lookups, so the order of calls within a test matters.
 */
#include "common/localization/MessageMap.h"

#include "macos/BundleResources.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <lzf.h>

#include <cstdlib>

namespace {

using common::IMessageMap;
using common::MessageMap;

// Points the main bundle's resources at a folder for one test.
class ScopedResources {
public:
    explicit ScopedResources(const std::string& path) { macos::setMainBundleResourcePath(path); }
    // The redirected path outlives this object unless it is reset, and a later test would then
    // look in a folder that may be gone. Where the folder is a TempDir, declare that first, so
    // that this object is destroyed before it.
    ~ScopedResources() { macos::setMainBundleResourcePath(""); }
};

// The redirection ends on return, so the map has to hold its texts by then; the tests read it with
// the path already reset.
std::unique_ptr<IMessageMap> loadedFixture() {
    ScopedResources resources(TEST_RESOURCES_DIR);
    auto map = IMessageMap::create();
    map->loadMessageArray(0);
    return map;
}

// Returns a wstring so that EXPECT_EQ compares characters, not addresses.
std::wstring raw(IMessageMap& map, std::uint32_t id) {
    return map.getRawMessage(id);
}

TEST(MessageMap, BuiltCatalogueLoadsWithEnglishSelected) {
    const auto map = loadedFixture();
    EXPECT_EQ(raw(*map, 0), L"Connected");
    // The non-ASCII letters, the dash and the euro sign must each come out as wide characters, and
    // placeholders stay as written in a raw text.
    EXPECT_EQ(raw(*map, 4), L"Größe: ${0} – ${1} €");
    // A number the source left out is an empty text; one past the last too.
    EXPECT_EQ(raw(*map, 7), L"");
    EXPECT_EQ(raw(*map, 8), L"Last");
    EXPECT_EQ(raw(*map, 9), L"");
    EXPECT_EQ(raw(*map, 1000), L"");
}

// Case is ignored and a region falls back to its bare language: "de-CH" finds "de". "pt-PT" finds
// nothing, because the file has "pt-BR" but no "pt".
TEST(MessageMap, LanguagesAndTheirFallBack) {
    const auto map = loadedFixture();
    const struct {
        const wchar_t* code;
        bool matched;
        const wchar_t* text0;
        const wchar_t* text3;
    } cases[] = {
        {L"de", true, L"Verbunden", L"Default three"},  // an empty text is the default one
        {L"fr", true, L"Connecté", L"Trois"},
        {L"EN", true, L"Connected", L"Default three"},
        {L"de-CH", true, L"Verbunden", L"Default three"},
        {L"PT-br", true, L"Conectado", L"Default three"},
        {L"pt-PT", false, L"Connected", L"Default three"},  // pt alone is not in the file
        {L"de_CH", false, L"Connected", L"Default three"},  // only a hyphen separates a region
        {L"xx", false, L"Connected", L"Default three"},
        {L"", false, L"Connected", L"Default three"},
    };
    // One map serves all cases, so a code without a match must also undo the previous choice:
    // "pt-PT" comes right after "PT-br" and has to give "Connected", not "Conectado".
    for (const auto& c : cases) {
        EXPECT_EQ(map->setLanguageByCode(c.code), c.matched) << c.code;
        EXPECT_EQ(raw(*map, 0), c.text0) << c.code;
        EXPECT_EQ(raw(*map, 3), c.text3) << c.code;
    }
}

TEST(MessageMap, FillsPlaceholdersInOrder) {
    const auto map = loadedFixture();
    EXPECT_EQ(map->getLocMessage(1, 2, L"A", L"B"), L"B and A");
    // One argument fills one occurrence: the first ${0} becomes A and the second stays.
    EXPECT_EQ(map->getLocMessage(2, 1, L"A"), L"A ${0}");
    // An argument holding a later placeholder has it filled by that argument.
    EXPECT_EQ(map->getLocMessage(5, 2, L"${1}", L"B"), L"[B]");
    // Each placeholder is looked for from the start, after earlier fills.
    EXPECT_EQ(map->getLocMessage(1, 2, L"${1}", L"B"), L"B and ${1}");
    // An argument whose placeholder does not occur is used up and ignored.
    EXPECT_EQ(map->getLocMessage(0, 2, L"A", L"B"), L"Connected");
    EXPECT_EQ(map->getLocMessage(1, 0), L"${1} and ${0}");
    EXPECT_EQ(map->getLocMessage(1, 1, L"A"), L"${1} and A");
    // Eleven arguments reach index 10, so ${10} must be read as a whole and not as ${1} followed
    // by a 0: k is argument 10, j is 9 and a is 0.
    EXPECT_EQ(map->getLocMessage(6, 11, L"a", L"", L"", L"", L"", L"", L"", L"", L"", L"j", L"k"), L"k/j/a");
    EXPECT_EQ(map->getLocMessage(999, 1, L"A"), L"");
    map->setLanguageByCode(L"de");
    EXPECT_EQ(map->getLocMessage(1, 2, L"A", L"B"), L"B und A");
}

// The count must match the wide strings that follow, since variadic arguments carry neither number
// nor type. The result is kept in a local so that va_end runs before the return.
std::wstring throughArgumentList(IMessageMap& map, std::uint32_t id, std::uint32_t count, ...) {
    va_list args;
    va_start(args, count);
    std::wstring text = map.getLocMessage(id, count, args);
    va_end(args);
    return text;
}

TEST(MessageMap, ArgumentListFormMatches) {
    const auto map = loadedFixture();
    EXPECT_EQ(throughArgumentList(*map, 1, 2, L"A", L"B"), L"B and A");
}

// With no languages loaded even "en" is refused, and lookups give an empty text instead of
// failing.
TEST(MessageMap, EmptyBeforeAnyLoad) {
    const auto map = IMessageMap::create();
    EXPECT_EQ(raw(*map, 0), L"");
    EXPECT_FALSE(map->setLanguageByCode(L"en"));
    EXPECT_EQ(map->getLocMessage(0, 1, L"A"), L"");
}

TEST(MessageMap, MissingOrEmptyFileLeavesTheCatalogueAsItWas) {
    const auto map = loadedFixture();
    map->setLanguageByCode(L"de");
    testsupport::TempDir empty;
    {
        // The first load finds no file, the second an empty one. "Verbunden" after both shows that
        // the texts and the selected language were kept.
        ScopedResources resources(empty.path());
        map->loadMessageArray(0);
        EXPECT_EQ(raw(*map, 0), L"Verbunden");
        empty.write("messages.bin", "");
        map->loadMessageArray(0);
        EXPECT_EQ(raw(*map, 0), L"Verbunden");
    }
}

// The little-endian table the file compresses, written field by field.
struct Table {
    std::string bytes;
    Table& number(std::uint32_t value) {
        // Lowest byte first, whatever the byte order of the machine: 1000 is 0x3E8 and is written
        // as E8 03 00 00.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes += static_cast<char>((value >> shift) & 0xFF);
        }
        return *this;
    }
    Table& text(const std::string& value) {
        bytes += value;
        // The zero byte is the only mark of where a text ends, as no length is stored.
        bytes += '\0';
        return *this;
    }
};

// A well-formed table: languages {codes}, message texts per language.
Table table(const std::vector<std::string>& codes, const std::vector<std::string>& defaults,
            const std::vector<std::vector<std::string>>& languages) {
    // Layout: language count, codes, a number, message count, default texts, then for each
    // language two numbers and its texts. One language "de" with "before" and "vorher" takes
    // 4+3+4+4+7+8+7 = 37 bytes.
    Table t;
    t.number(static_cast<std::uint32_t>(codes.size()));
    for (const auto& code : codes) {
        t.text(code);
    }
    t.number(0).number(static_cast<std::uint32_t>(defaults.size()));
    for (const auto& text : defaults) {
        t.text(text);
    }
    // The message count comes from the defaults alone, so a well-formed table needs as many texts
    // in each language. Neither that nor the number of languages is checked here, which lets a
    // test leave a block out.
    for (const auto& texts : languages) {
        t.number(0).number(0);
        for (const auto& text : texts) {
            t.text(text);
        }
    }
    return t;
}

std::string compressed(const std::string& plain) {
    // Short or irregular data can grow under LZF, and lzf_compress returns 0 when its output does
    // not fit, hence the generous room.
    std::string out(plain.size() * 2 + 64, '\0');
    const unsigned int length = ::lzf_compress(plain.data(), static_cast<unsigned int>(plain.size()), out.data(),
                                               static_cast<unsigned int>(out.size()));
    out.resize(length);
    Table header;
    header.number(static_cast<std::uint32_t>(plain.size()));
    return header.bytes + out;
}

// The length is passed explicitly because the bytes contain zeros.
bool loadBytes(MessageMap& map, const std::string& file) {
    return map.loadCompressedBuffer(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
}

TEST(MessageMap, DamagedCataloguesAreRefusedWithoutChangingIt) {
    const std::string good = table({"en"}, {"zero", "one"}, {{"", "eins"}}).bytes;
    std::string wrongSize = compressed(good);
    // The good table has 38 bytes, so its size field now says 39 while the data still unpacks to
    // 38.
    wrongSize[0] = static_cast<char>(wrongSize[0] + 1);
    std::string hugeSize = compressed(good);
    // Little-endian 0x7FFFFFFF, almost 2 GiB, from a few dozen bytes of data.
    hugeSize.replace(0, 4, std::string("\xff\xff\xff\x7f", 4));
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"shorter than its size field", std::string("\x05\x00", 2)},
        {"size only", std::string("\x05\x00\x00\x00", 4)},
        {"stated size differs", wrongSize},
        {"stated size beyond what the data can give", hugeSize},
        {"not LZF", std::string("\x10\x00\x00\x00", 4) + std::string(12, '\xe0')},
        {"table shorter than 4 bytes", compressed("\x01\x00")},
        {"language count past the end", compressed(Table().number(1000).text("en").bytes)},
        {"message count past the end", compressed(Table().number(0).number(0).number(1u << 30).text("x").bytes)},
        {"text without its zero byte", compressed(good.substr(0, good.size() - 1))},
        {"language block missing", compressed(table({"en", "de"}, {"zero"}, {{"null"}}).bytes)},
    };
    // A fresh map with known content for each case: after the refusal "vorher" shows that text and
    // selection survived, and selecting "de" again shows that the list of codes did too.
    for (const auto& c : cases) {
        MessageMap map;
        ASSERT_TRUE(loadBytes(map, compressed(table({"de"}, {"before"}, {{"vorher"}}).bytes)));
        map.setLanguageByCode(L"de");
        EXPECT_FALSE(loadBytes(map, c.file)) << c.what;
        EXPECT_EQ(std::wstring(map.getRawMessage(0)), L"vorher") << c.what;
        EXPECT_TRUE(map.setLanguageByCode(L"de")) << c.what;
    }
}

TEST(MessageMap, BrokenUtf8IsSkippedAndAFailedLoadStillSelectsEnglish) {
    MessageMap map;
    // The literal is split because "\xffb" would be read as one longer hex escape. The byte 0xFF
    // cannot occur in UTF-8.
    ASSERT_TRUE(loadBytes(map, compressed(table({"en"}, {"a\xff" "b"}, {{""}}).bytes)));
    EXPECT_EQ(std::wstring(map.getRawMessage(0)), L"ab");

    // A damaged file through the normal load: still "en", which here falls
    // back to the defaults because no language was loaded.
    testsupport::TempDir resources;
    // Read as a size field, the first four letters state more than 1.6 thousand million bytes,
    // with four bytes following.
    resources.write("messages.bin", "garbage!");
    ScopedResources scoped(resources.path());
    MessageMap fresh;
    fresh.loadMessageArray(0);
    EXPECT_EQ(std::wstring(fresh.getRawMessage(0)), L"");
}

TEST(MessageMap, ALaterLoadReplacesCodesAndOverwritesTexts) {
    MessageMap map;
    ASSERT_TRUE(loadBytes(map, compressed(table({"en", "de"}, {"one"}, {{"One"}, {"Eins"}}).bytes)));
    ASSERT_TRUE(loadBytes(map, compressed(table({"fr"}, {"un"}, {{"Un"}}).bytes)));
    // The codes of the first load are gone, and the failed selection leaves the default "un"
    // showing.
    EXPECT_FALSE(map.setLanguageByCode(L"de"));
    EXPECT_EQ(std::wstring(map.getRawMessage(0)), L"un");
    EXPECT_TRUE(map.setLanguageByCode(L"fr"));
    EXPECT_EQ(std::wstring(map.getRawMessage(0)), L"Un");
}

// Runs the build tool on a source text; its exit status.
int buildCatalogue(const testsupport::TempDir& dir, const std::string& source) {
    dir.write("texts.json", source);
    const std::string command = std::string(QUILLON_BIN_DIR) + "/quillon_messages " + dir.file("texts.json") + " " +
                                dir.file("messages.bin") + " 2>/dev/null";
    const int status = std::system(command.c_str());
    // A tool ended by a signal gives -1, and one the shell cannot find gives 127, so neither
    // passes for the orderly refusal, 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MessageMapBuildTool, RefusesSourcesItCannotBuildFaithfully) {
    const char* sources[] = {
        "not json",
        R"({"languages": ["en"]})",
        R"({"languages": ["en", "en"], "messages": {}})",
        R"({"languages": ["default"], "messages": {}})",
        R"({"languages": ["en"], "messages": {"0": {"default": "a", "de": "b"}}})",  // not a language of the file
        R"({"languages": ["en"], "messages": {"0": {"default": "a"}, "0": {"default": "b"}}})",
        R"({"languages": ["en"], "messages": {"01": {"default": "a"}}})",
        R"({"languages": ["en"], "messages": {"x": {"default": "a"}}})",
        R"({"languages": ["en"], "messages": {"0": {"default": "a\u0000b"}}})",  // the text would end early
        R"({"languages": ["en"], "messages": {"0": {"default": 5}}})",
        "{\"languages\": [\"en\"], \"messages\": {\"0\": {\"default\": \"\xff\"}}}",
    };
    for (const char* source : sources) {
        // A new folder for each source, so that no output of an earlier run can be taken for this
        // one's.
        testsupport::TempDir dir;
        EXPECT_EQ(buildCatalogue(dir, source), 1) << source;
        EXPECT_TRUE(testsupport::readFile(dir.file("messages.bin")).empty()) << source;
    }

    // Empty lists are a valid source, unlike a missing "messages" member: the tool succeeds and
    // the result loads as a catalogue without texts.
    testsupport::TempDir dir;
    ASSERT_EQ(buildCatalogue(dir, R"({"languages": [], "messages": {}})"), 0);
    MessageMap map;
    const std::string file = testsupport::readFile(dir.file("messages.bin"));
    EXPECT_TRUE(loadBytes(map, file));
    EXPECT_EQ(std::wstring(map.getRawMessage(0)), L"");
}

}  // namespace
