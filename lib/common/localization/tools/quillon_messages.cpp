// Builds the message catalogue "messages.bin" from its readable source, a
// UTF-8 JSON file:
//
//   {
//     "languages": ["en", "de", "pt-BR"],
//     "messages": {
//       "0": { "default": "Connected", "de": "Verbunden" },
//       "1": { "default": "Chat with ${0}" }
//     }
//   }
//
// The member names of "messages" are the message numbers the user interfaces
// use; a number left out is an empty text. A language without its own text
// for a message shows the default one.
//
// Usage: quillon_messages <source.json> <messages.bin>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <lzf.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Catalogue {
    std::vector<std::string> languages;
    std::vector<std::string> defaults;
    std::vector<std::vector<std::string>> texts;  // per language, per message
};

std::string readSource(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A text as the table stores it: the file ends each one with a zero byte, so
// the text cannot hold one.
std::string tableText(const rapidjson::Value& value, const std::string& where) {
    if (!value.IsString()) {
        throw std::runtime_error(where + ": not a string");
    }
    const std::string text(value.GetString(), value.GetStringLength());
    if (text.find('\0') != std::string::npos) {
        throw std::runtime_error(where + ": holds a zero character");
    }
    return text;
}

std::size_t messageNumber(const std::string& name) {
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos ||
        (name.size() > 1 && name[0] == '0')) {
        throw std::runtime_error("message number \"" + name + "\" is not a decimal number");
    }
    return std::stoul(name);
}

Catalogue parse(const std::string& source) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag>(source.c_str(), source.size());
    if (document.HasParseError()) {
        throw std::runtime_error(std::string("not valid JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) +
                                 " at offset " + std::to_string(document.GetErrorOffset()));
    }
    if (!document.IsObject() || !document.HasMember("languages") || !document["languages"].IsArray() ||
        !document.HasMember("messages") || !document["messages"].IsObject()) {
        throw std::runtime_error("expected an object with the array \"languages\" and the object \"messages\"");
    }
    Catalogue catalogue;
    std::map<std::string, std::size_t> languageIndex;
    for (const auto& code : document["languages"].GetArray()) {
        const std::string text = tableText(code, "language code");
        if (text.empty() || text == "default" || !languageIndex.emplace(text, catalogue.languages.size()).second) {
            throw std::runtime_error("language code \"" + text + "\" is empty, reserved or repeated");
        }
        catalogue.languages.push_back(text);
    }

    std::map<std::size_t, const rapidjson::Value*> byNumber;
    for (const auto& message : document["messages"].GetObject()) {
        const std::string name(message.name.GetString(), message.name.GetStringLength());
        if (!message.value.IsObject()) {
            throw std::runtime_error("message " + name + ": not an object");
        }
        if (!byNumber.emplace(messageNumber(name), &message.value).second) {
            throw std::runtime_error("message " + name + " is given twice");
        }
    }
    const std::size_t count = byNumber.empty() ? 0 : byNumber.rbegin()->first + 1;
    catalogue.defaults.assign(count, std::string());
    catalogue.texts.assign(catalogue.languages.size(), std::vector<std::string>(count));
    for (const auto& [number, message] : byNumber) {
        const std::string where = "message " + std::to_string(number);
        for (const auto& member : message->GetObject()) {
            const std::string key(member.name.GetString(), member.name.GetStringLength());
            const std::string text = tableText(member.value, where + " \"" + key + "\"");
            if (key == "default") {
                catalogue.defaults[number] = text;
            } else if (languageIndex.count(key) != 0) {
                catalogue.texts[languageIndex[key]][number] = text;
            } else {
                throw std::runtime_error(where + ": \"" + key + "\" is not one of the languages");
            }
        }
    }
    return catalogue;
}

void appendNumber(std::string& table, std::size_t value) {
    const auto number = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        table += static_cast<char>((number >> shift) & 0xFF);
    }
}

void appendTexts(std::string& table, const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
        table += text;
        table += '\0';
    }
}

// The fields the reader skips carry the numbers that help a person reading
// a dump: the message count, and each block's language index and count.
std::string encode(const Catalogue& catalogue) {
    std::string table;
    appendNumber(table, catalogue.languages.size());
    appendTexts(table, catalogue.languages);
    appendNumber(table, catalogue.defaults.size());
    appendNumber(table, catalogue.defaults.size());
    appendTexts(table, catalogue.defaults);
    for (std::size_t i = 0; i < catalogue.languages.size(); ++i) {
        appendNumber(table, i);
        appendNumber(table, catalogue.defaults.size());
        appendTexts(table, catalogue.texts[i]);
    }
    return table;
}

std::string compress(const std::string& table) {
    // LZF output stays below 104 % of its input.
    std::string packed(table.size() + table.size() / 20 + 64, '\0');
    const unsigned int length = ::lzf_compress(table.data(), static_cast<unsigned int>(table.size()),
                                               packed.data(), static_cast<unsigned int>(packed.size()));
    if (length == 0) {
        throw std::runtime_error("the table does not compress");
    }
    packed.resize(length);
    std::string file;
    appendNumber(file, table.size());
    return file + packed;
}

void writeFile(const std::string& path, const std::string& content) {
    // Written aside and renamed, so a failed build leaves no half catalogue
    // that looks up to date.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out.flush()) {
            std::remove(temporary.c_str());
            throw std::runtime_error("cannot write " + temporary);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot rename " + temporary + " to " + path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source.json> <messages.bin>\n", argc > 0 ? argv[0] : "quillon_messages");
        return 2;
    }
    try {
        const Catalogue catalogue = parse(readSource(argv[1]));
        const std::string table = encode(catalogue);
        if (table.size() > 0xFFFFFFFFu) {
            throw std::runtime_error("the table is larger than the file format allows");
        }
        writeFile(argv[2], compress(table));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
