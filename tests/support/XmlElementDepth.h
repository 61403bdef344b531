#pragma once

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>

namespace testsupport {

// How deep the elements of a tree read by Boost's XML parser nest; the
// children that stand for attributes, comments and text are not elements.
inline std::size_t elementDepth(const boost::property_tree::ptree& tree) {
    std::size_t deepest = 0;
    for (const auto& [name, child] : tree) {
        if (name != "<xmlattr>" && name != "<xmlcomment>" && name != "<xmltext>") {
            deepest = std::max(deepest, 1 + elementDepth(child));
        }
    }
    return deepest;
}

// The element depth of an XML text as Boost's parser reads it; nothing when
// it refuses the text. Only for texts that nest a few hundred levels at most.
inline std::optional<std::size_t> parsedElementDepth(const std::string& xml) {
    std::istringstream in(xml);
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_xml(in, tree);
    } catch (const boost::property_tree::ptree_error&) {
        return std::nullopt;
    }
    return elementDepth(tree);
}

}  // namespace testsupport
