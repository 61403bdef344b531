/*
 * Converts PlistValue trees to XML property lists and back. Writing searches the whole tree for
 * zero bytes before it touches the file, then renders the values recursively. Reading loads the
 * whole file, bounds its nesting, lets Boost parse it and converts the resulting nodes
 * recursively. A node that cannot be converted fails the whole read, so callers never get a
 * partial tree.
 */
#include "macos/PropertyList.h"

#include "macos/XmlNesting.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <sstream>

namespace macos {

const PlistValue* PlistValue::find(const std::string& key) const {
    if (_type != Type::Dictionary) {
        return nullptr;
    }
    // The pointer leads into the map itself, so it holds only while that member stays in this
    // dictionary.
    const auto it = _members.find(key);
    return it == _members.end() ? nullptr : &it->second;
}

bool PlistValue::operator==(const PlistValue& other) const {
    if (_type != other._type) {
        return false;
    }
    // Only the field that belongs to the type counts. Arrays and dictionaries come back here for
    // each of their elements.
    switch (_type) {
        case Type::String: return _text == other._text;
        case Type::Boolean: return _flag == other._flag;
        case Type::Integer: return _integer == other._integer;
        case Type::Array: return _elements == other._elements;
        case Type::Dictionary: return _members == other._members;
    }
    return false;
}

namespace {

// Works character by character, so an ampersand it has just written is not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Quotes may stay as they are because the result only goes between tags,
// never into an attribute.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// The depth is the number of leading tabs. A dictionary at depth 0 writes its keys after one tab
// and its values at depth 1, so each value lines up with its key.
void writeValue(std::ostringstream& out, const PlistValue& value, int depth) {
    const std::string indent(static_cast<std::size_t>(depth), '\t');
    switch (value.type()) {
        case PlistValue::Type::String:
            out << indent << "<string>" << escaped(value.text()) << "</string>\n";
            break;
        case PlistValue::Type::Boolean:
            out << indent << (value.flag() ? "<true/>" : "<false/>") << "\n";
            break;
        case PlistValue::Type::Integer:
            out << indent << "<integer>" << value.integer() << "</integer>\n";
            break;
        case PlistValue::Type::Array:
            if (value.elements().empty()) {
                out << indent << "<array/>\n";
                break;
            }
            out << indent << "<array>\n";
            for (const PlistValue& element : value.elements()) {
                writeValue(out, element, depth + 1);
            }
            out << indent << "</array>\n";
            break;
        case PlistValue::Type::Dictionary:
            if (value.members().empty()) {
                out << indent << "<dict/>\n";
                break;
            }
            out << indent << "<dict>\n";
            // The map iterates in key order, which gives the sorted keys and makes equal values
            // produce identical text.
            for (const auto& [key, member] : value.members()) {
                out << indent << "\t<key>" << escaped(key) << "</key>\n";
                writeValue(out, member, depth + 1);
            }
            out << indent << "</dict>\n";
            break;
    }
}

using Tree = boost::property_tree::ptree;

constexpr std::size_t kPropertyListDepthLimit = 512;

// Boost files attributes and comments as children under these names. No real element can have such
// a name, since an element name cannot contain an angle bracket.
bool isMarkup(const std::string& name) {
    return name == "<xmlattr>" || name == "<xmlcomment>";
}

// XML has no zero character, not even as a reference: the parser stops at
// one, so a text holding it could be read but never written to be read again.
bool holdsZeroByte(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Searches the texts and dictionary keys at every level and stops at the first zero byte.
bool holdsZeroByte(const PlistValue& value) {
    switch (value.type()) {
        case PlistValue::Type::String: return holdsZeroByte(value.text());
        case PlistValue::Type::Array:
            for (const PlistValue& element : value.elements()) {
                if (holdsZeroByte(element)) {
                    return true;
                }
            }
            return false;
        case PlistValue::Type::Dictionary:
            for (const auto& [key, member] : value.members()) {
                if (holdsZeroByte(key) || holdsZeroByte(member)) {
                    return true;
                }
            }
            return false;
        case PlistValue::Type::Boolean:
        case PlistValue::Type::Integer: return false;
    }
    return false;
}

// The element name alone decides the type. A name not handled below gives nothing, and the callers
// pass that upwards until the whole read fails.
std::optional<PlistValue> readValue(const std::string& name, const Tree& node) {
    if (name == "string") {
        if (holdsZeroByte(node.data())) {
            return std::nullopt;
        }
        return PlistValue(node.data());
    }
    if (name == "true" || name == "false") {
        return PlistValue(name == "true");
    }
    if (name == "integer") {
        // std::stoll throws for text that does not start with a number and for one outside the
        // 64-bit range, such as 9223372036854775808. Both make the value unreadable instead of
        // ending the program.
        try {
            return PlistValue(static_cast<std::int64_t>(std::stoll(node.data())));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (name == "array") {
        PlistValue::Array elements;
        for (const auto& [childName, child] : node) {
            if (isMarkup(childName)) {
                continue;
            }
            auto element = readValue(childName, child);
            if (!element) {
                return std::nullopt;
            }
            elements.push_back(std::move(*element));
        }
        return PlistValue(std::move(elements));
    }
    if (name == "dict") {
        PlistValue::Dictionary members;
        // Holds the key that still waits for its value. For a key A followed by a true element,
        // the first child fills it, and the second is stored under A and empties it again.
        std::optional<std::string> key;
        for (const auto& [childName, child] : node) {
            if (isMarkup(childName)) {
                continue;
            }
            if (!key) {
                if (childName != "key" || holdsZeroByte(child.data())) {
                    return std::nullopt;
                }
                key = child.data();
                continue;
            }
            auto member = readValue(childName, child);
            if (!member) {
                return std::nullopt;
            }
            // When a key occurs twice, the later value replaces the earlier one.
            members[*key] = std::move(*member);
            key.reset();
        }
        // A key at the end without a value makes the dictionary malformed.
        if (key) {
            return std::nullopt;
        }
        return PlistValue(std::move(members));
    }
    return std::nullopt;
}

}  // namespace

std::string toXmlPropertyList(const PlistValue& root) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n";
    writeValue(out, root, 0);
    out << "</plist>\n";
    return out.str();
}

bool writePropertyList(const std::string& path, const PlistValue& root) {
    // This must come before the file is opened, because opening truncates it and a refused value
    // would leave an empty file behind.
    if (holdsZeroByte(root)) {
        return false;
    }
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file) {
        return false;
    }
    file << toXmlPropertyList(root);
    // Closing flushes the buffer, so a late failure such as a full disk shows in the stream state
    // before it is returned.
    file.close();
    return static_cast<bool>(file);
}

std::optional<PlistValue> readPropertyList(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream content;
    // The text is held in memory because it is gone through twice, once to measure the nesting and
    // once to parse.
    content << file.rdbuf();
    // Reading, building and destroying the tree follow the nesting on the
    // stack; job files are a few levels deep.
    if (xmlNestingDepth(content.str(), kPropertyListDepthLimit) > kPropertyListDepthLimit) {
        return std::nullopt;
    }
    std::istringstream text(content.str());
    Tree document;
    try {
        boost::property_tree::read_xml(text, document);
    } catch (const boost::property_tree::ptree_error&) {
        return std::nullopt;
    }
    // Another root element, or an empty file, ends here with nothing.
    const auto plist = document.get_child_optional("plist");
    if (!plist) {
        return std::nullopt;
    }
    // The version attribute arrives as a markup child ahead of the value, so it has to be skipped.
    // The first real element is the root value; any after it are ignored.
    for (const auto& [name, child] : *plist) {
        if (!isMarkup(name)) {
            return readValue(name, child);
        }
    }
    return std::nullopt;
}

}  // namespace macos
