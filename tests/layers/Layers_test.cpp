// The layers the build keeps: each component sees its own headers and those of
// the components below it, nothing of a higher layer; and the table of layers
// in docs/layers.md says what the targets link.
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Component {
    std::string folder;                 // as it is included, e.g. "common/handler"
    std::string view;                   // its include folder in the build tree
    std::string source;                 // in the source tree, e.g. "lib/common/handler"
    std::set<std::string> links;        // the components it links
    std::vector<std::string> includes;  // what it compiles with
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

std::map<std::string, Component> builtComponents() {
    std::map<std::string, Component> components;
    std::ifstream in(QUILLON_LAYERS_FILE);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, name, rest;
        fields >> kind >> name;
        std::getline(fields, rest);
        const std::vector<std::string> words = split(rest, ' ');
        Component& component = components[name];
        if (kind == "component" && words.size() == 3) {
            component.folder = words[0];
            component.view = words[1];
            component.source = words[2];
        } else if (kind == "links") {
            component.links.insert(words.begin(), words.end());
        } else if (kind == "includes" && !words.empty()) {
            component.includes = split(words[0], '|');
        }
    }
    return components;
}

std::set<std::string> reachable(const std::map<std::string, Component>& components, const std::string& from) {
    std::set<std::string> seen{from};
    std::vector<std::string> open{from};
    while (!open.empty()) {
        const std::string name = open.back();
        open.pop_back();
        for (const std::string& link : components.at(name).links) {
            if (seen.insert(link).second) {
                open.push_back(link);
            }
        }
    }
    return seen;
}

// The first header of a component's own, as its users include it.
std::string someHeaderOf(const Component& component) {
    std::vector<std::string> headers;
    const fs::path root = fs::path(component.view) / component.folder;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().extension() == ".h") {
            headers.push_back(it->path().lexically_relative(component.view).string());
        }
    }
    std::sort(headers.begin(), headers.end());
    return headers.empty() ? std::string() : headers.front();
}

bool found(const Component& component, const std::string& header) {
    return std::any_of(component.includes.begin(), component.includes.end(),
                       [&](const std::string& folder) { return fs::exists(fs::path(folder) / header); });
}

struct TableRow {
    std::string folder;
    std::set<std::string> links;
};

// The texts in backticks of a table cell.
std::vector<std::string> backticked(const std::string& cell) {
    std::vector<std::string> texts;
    std::size_t start = cell.find('`');
    while (start != std::string::npos) {
        const std::size_t end = cell.find('`', start + 1);
        if (end == std::string::npos) {
            break;
        }
        texts.push_back(cell.substr(start + 1, end - start - 1));
        start = cell.find('`', end + 1);
    }
    return texts;
}

std::map<std::string, TableRow> documentedLayers() {
    std::map<std::string, TableRow> rows;
    std::ifstream in(std::string(QUILLON_SOURCE_DIR) + "/docs/layers.md");
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## Layers";
            continue;
        }
        if (!inSection || line.rfind("| `", 0) != 0) {
            continue;
        }
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream parts(line.substr(1));
        while (std::getline(parts, cell, '|')) {
            cells.push_back(cell);
        }
        if (cells.size() < 3 || backticked(cells[0]).empty() || backticked(cells[1]).empty()) {
            continue;
        }
        const std::vector<std::string> links = backticked(cells[2]);
        rows[backticked(cells[0]).front()] = TableRow{backticked(cells[1]).front(), {links.begin(), links.end()}};
    }
    return rows;
}

TEST(Layers, TheDocumentedTableSaysWhatEachComponentLinks) {
    const auto components = builtComponents();
    const auto rows = documentedLayers();
    ASSERT_FALSE(components.empty());
    std::set<std::string> built, listed;
    for (const auto& [name, component] : components) {
        built.insert(name);
    }
    for (const auto& [name, row] : rows) {
        listed.insert(name);
    }
    EXPECT_EQ(listed, built);
    for (const auto& [name, row] : rows) {
        if (components.count(name) == 0) {
            continue;
        }
        EXPECT_EQ(row.folder, components.at(name).source + "/") << name;
        EXPECT_EQ(row.links, components.at(name).links) << name;
    }
}

// One header of every component, looked for in every component's include
// folders: found exactly where the component is the one itself or one it
// reaches through its links. The nested components count: the skeleton's
// headers under common/handler are not common's.
TEST(Layers, AComponentSeesTheHeadersOfTheLayersBelowItOnly) {
    const auto components = builtComponents();
    for (const auto& [user, component] : components) {
        const std::set<std::string> below = reachable(components, user);
        for (const auto& [other, otherComponent] : components) {
            const std::string header = someHeaderOf(otherComponent);
            if (header.empty()) {
                continue;
            }
            EXPECT_EQ(found(component, header), below.count(other) == 1)
                << user << " including " << header << " of " << other;
        }
    }
}

// The compiler itself, with common's include folders: the adapter above it is
// not found, common's own header compiles.
TEST(Layers, AnIncludeOfAHigherLayerFailsToCompile) {
    const auto components = builtComponents();
    ASSERT_EQ(components.count("common"), 1u);
    testsupport::TempDir dir;
    const auto compile = [&](const std::string& header, std::string* output) {
        const std::string source = dir.write("check.cpp", "#include \"" + header + "\"\n");
        std::vector<std::string> arguments{QUILLON_CXX_COMPILER, "-std=c++17", "-fsyntax-only"};
        for (const std::string& folder : components.at("common").includes) {
            arguments.push_back("-I" + folder);
        }
        arguments.push_back(source);
        testsupport::RunOptions options;
        options.captureErrors = true;
        return testsupport::runProgram(arguments, options, output);
    };
    std::string output;
    EXPECT_EQ(compile("common/localsocket/ILocalSocketMessageEngine.h", &output), 0) << output;
    output.clear();
    EXPECT_NE(compile("qtplatform/ILocalSocket.h", &output), 0);
    EXPECT_THAT(output, ::testing::HasSubstr("qtplatform/ILocalSocket.h: No such file or directory"));
}

}  // namespace
