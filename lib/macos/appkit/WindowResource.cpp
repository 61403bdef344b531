/*
 * Turns JSON descriptions into windows and view trees. The file loaders read a bundle resource
 * into text, and a loader object made for that one call parses it, builds the views recursively
 * and then hands the recorded outlets to their setters. Makers come from a registry shared by the
 * process and guarded by a mutex. Reading is strict: an unknown member, kind, outlet or action
 * fails the whole load, and the reason is returned as the problem text.
 */
#include "macos/appkit/WindowResource.h"

#include "macos/BundleResources.h"
#include "macos/appkit/ContainerViews.h"
#include "macos/appkit/ProgressIndicator.h"
#include "macos/appkit/TableView.h"
#include "macos/appkit/TextView.h"

#include "persistence/JsonParse.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace macos {

namespace {

using MakeView = std::function<std::shared_ptr<View>()>;

// The built-in kinds are in place from construction; registerViewKind adds to the same map, so
// every access takes the mutex.
struct ViewKinds {
    std::mutex mutex;
    std::map<std::string, MakeView> makers{
        {"view", [] { return std::make_shared<View>(); }},
        {"stack", [] { return std::make_shared<StackView>(); }},
        {"button", [] { return std::make_shared<Button>(); }},
        {"text", [] { return std::make_shared<TextField>(); }},
        {"secureText", [] { return std::make_shared<SecureTextField>(); }},
        {"image", [] { return std::make_shared<ImageView>(); }},
        {"player", [] { return std::make_shared<PlayerView>(); }},
        {"scroll", [] { return std::make_shared<ScrollView>(); }},
        {"visualEffect", [] { return std::make_shared<VisualEffectView>(); }},
        {"progress", [] { return std::make_shared<ProgressIndicator>(); }},
        {"textView", [] { return std::make_shared<TextView>(); }},
        {"table", [] { return std::make_shared<TableView>(); }},
        {"tableCell", [] { return std::make_shared<TableCellView>(); }},
    };
};

ViewKinds& viewKinds() {
    static ViewKinds kinds;
    return kinds;
}

// Returns a copy of the maker, so it runs after the lock is released and may itself use the
// registry. An unknown kind gives an empty function, which the caller tests.
MakeView makerOf(const std::string& kind) {
    ViewKinds& kinds = viewKinds();
    std::lock_guard<std::mutex> lock(kinds.mutex);
    const auto found = kinds.makers.find(kind);
    return found == kinds.makers.end() ? MakeView() : found->second;
}

// Needs a string value. Taking the length along keeps text with embedded null characters whole.
std::string textOf(const rapidjson::Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

}  // namespace

// Builds the whole tree first and connects only when all of it is sound, so
// a broken resource leaves every outlet empty.
class WindowResourceLoader {
public:
    // Holds the connections by reference, so they must outlive the loader. The recorded outlets
    // are not reset, so one loader serves one load.
    WindowResourceLoader(std::string name, ResourceConnections& connections)
        : _name(std::move(name)), _connections(connections) {}

    // A description a table keeps: a root cell owns the outlets.
    std::shared_ptr<View> makeView(const rapidjson::Value& description) {
        // Must be set before readView, which lets the root cell name its outlets as soon as it is
        // made.
        _rootOwnsOutlets = true;
        auto view = readView(description);
        if (!view || !connect()) {
            return nullptr;
        }
        // Called after connect(), so the cell's outlets are already set when it wakes.
        if (auto cell = std::dynamic_pointer_cast<TableCellView>(view)) {
            cell->awakeFromResource();
        }
        return view;
    }

    LoadedView loadView(const std::string& text) {
        LoadedView result;
        rapidjson::Document document;
        if (persistence::parseJson(document, text.data(), text.size()).IsError() || !document.IsObject()) {
            result.problem = "not a JSON object";
            return result;
        }
        auto view = readView(document);
        // Whichever step fails has already left its reason in _problem; the result's view stays
        // null.
        if (!view || !connect()) {
            result.problem = _problem;
            return result;
        }
        result.view = std::move(view);
        return result;
    }

    LoadedWindow load(const std::string& text) {
        LoadedWindow result;
        rapidjson::Document document;
        if (persistence::parseJson(document, text.data(), text.size()).IsError() || !document.IsObject()) {
            result.problem = "not a JSON object";
            return result;
        }
        // The window joins the process's window list while it is being read. On a refusal the
        // unique_ptr destroys it, which takes it off the list again.
        auto window = std::make_unique<Window>(_name);
        if (!readWindow(document, *window) || !connect()) {
            result.problem = _problem;
            return result;
        }
        result.window = std::move(window);
        return result;
    }

    const std::string& problem() const { return _problem; }

private:
    // Returns false so that a caller can record the reason and fail in one statement. Callers stop
    // at the first refusal, so that is the reason reported.
    bool refuse(const std::string& problem) {
        _problem = problem;
        return false;
    }

    // A known name with the wrong type falls through to the last branch: "level": 3 is taken,
    // while "level": "3" refuses the whole window.
    bool readWindow(const rapidjson::Value& object, Window& window) {
        for (const auto& member : object.GetObject()) {
            const std::string name = textOf(member.name);
            if (name == "title" && member.value.IsString()) {
                window.setTitle(textOf(member.value));
            } else if (name == "level" && member.value.IsInt()) {
                window.setLevel(member.value.GetInt());
            } else if (name == "content") {
                auto content = readView(member.value);
                // readView has already recorded the reason, which is more exact than one given
                // here would be.
                if (!content) {
                    return false;
                }
                window.setContentView(std::move(content));
            } else {
                return refuse("window member \"" + name + "\" is unknown or of the wrong type");
            }
        }
        return true;
    }

    // Builds one view and, through readSubviews, all those below it. Null means a refusal with its
    // reason in _problem, and each level above passes it on without reading further.
    std::shared_ptr<View> readView(const rapidjson::Value& object) {
        if (!object.IsObject()) {
            refuse("a view is not an object");
            return nullptr;
        }
        const auto kindMember = object.FindMember("kind");
        const MakeView make = kindMember != object.MemberEnd() && kindMember->value.IsString()
                                  ? makerOf(textOf(kindMember->value))
                                  : MakeView();
        if (!make) {
            refuse("a view has no known \"kind\"");
            return nullptr;
        }
        std::shared_ptr<View> view = make();
        // Only the first view read is the root. Its cell fills the connections before any member
        // is read, because the outlet and action names found below are checked against them.
        if (_rootOwnsOutlets && !_rootSeen) {
            _rootSeen = true;
            if (auto cell = std::dynamic_pointer_cast<TableCellView>(view)) {
                cell->connectResource(_connections);
            }
        }
        // Gathered during the loop and applied after it, since members may come in any order and
        // the identifier depends on both.
        std::string outlet;
        std::string identifier;
        for (const auto& member : object.GetObject()) {
            const std::string name = textOf(member.name);
            if (name == "kind") {
                continue;
            }
            if (name == "id" || name == "outlet" || name == "action") {
                if (!member.value.IsString()) {
                    refuse("\"" + name + "\" must be a text");
                    return nullptr;
                }
                const std::string value = textOf(member.value);
                if (name == "id") {
                    identifier = value;
                } else if (name == "outlet") {
                    outlet = value;
                } else if (!readAction(view, value)) {
                    return nullptr;
                }
            } else if (name == "subviews") {
                if (!readSubviews(member.value, *view)) {
                    return nullptr;
                }
            } else if (!view->applyResourceMember(name, member.value)) {
                refuse("member \"" + name + "\" of a " + view->kind() + " is unknown or of the wrong type");
                return nullptr;
            }
        }
        // A view with "outlet": "okButton" and no "id" can be found as "okButton"; with an "id"
        // too, the "id" wins.
        view->setIdentifier(identifier.empty() ? outlet : identifier);
        if (!outlet.empty()) {
            if (_connections._outlets.count(outlet) == 0) {
                refuse("the owner has no outlet \"" + outlet + "\"");
                return nullptr;
            }
            // An outlet holds one view, so a second claim is refused rather than replacing the
            // first. Subviews are recorded before their parent, so the parent's claim is the one
            // refused when both use a name.
            for (const auto& connected : _outlets) {
                if (connected.first == outlet) {
                    refuse("outlet \"" + outlet + "\" is given twice");
                    return nullptr;
                }
            }
            _outlets.emplace_back(outlet, view);
        }
        return view;
    }

    bool readSubviews(const rapidjson::Value& array, View& parent) {
        if (!array.IsArray()) {
            return refuse("\"subviews\" must be an array");
        }
        for (const auto& item : array.GetArray()) {
            auto subview = readView(item);
            if (!subview) {
                return false;
            }
            // Added in array order, each one complete with its own subviews. An empty array is
            // accepted and adds nothing.
            parent.addSubview(subview);
        }
        return true;
    }

    // Refuses a view that is not a Control as well as an action name missing from the connections,
    // so a misspelt action fails the load instead of leaving a dead control.
    bool readAction(const std::shared_ptr<View>& view, const std::string& action) {
        auto control = std::dynamic_pointer_cast<Control>(view);
        if (!control) {
            return refuse("a " + view->kind() + " has no action");
        }
        const auto found = _connections._actions.find(action);
        if (found == _connections._actions.end()) {
            return refuse("the owner has no action \"" + action + "\"");
        }
        control->setAction(action, found->second);
        return true;
    }

    bool connect() {
        for (const auto& [outlet, view] : _outlets) {
            // at() finds the name because readView checked it before recording the outlet. The
            // setter answers false when the view is not of the class the outlet expects.
            if (!_connections._outlets.at(outlet)(view)) {
                return refuse("the view of outlet \"" + outlet + "\" is of another class");
            }
        }
        return true;
    }

    std::string _name;
    ResourceConnections& _connections;
    // Set by makeView alone; for windows and views loaded from text the caller's connections are
    // complete beforehand.
    bool _rootOwnsOutlets = false;
    bool _rootSeen = false;
    // Outlet names with their views, held until the tree is finished and connect() runs.
    std::vector<std::pair<std::string, std::shared_ptr<View>>> _outlets;
    std::string _problem;
};

// A resource named "Main" is looked up as "Main.window.json" in the main bundle's resource
// directory; views use ".view.json", so both kinds can share a name.
std::string windowResourcePath(const std::string& name) {
    return mainBundleResourcePath() + "/" + name + ".window.json";
}

// The name becomes the window's identifier, by which findWindow can look it up.
LoadedWindow loadWindowResourceText(const std::string& name, const std::string& text,
                                    ResourceConnections& connections) {
    return WindowResourceLoader(name, connections).load(text);
}

LoadedWindow loadWindowResource(const std::string& name, ResourceConnections& connections) {
    // Binary mode hands the bytes to the parser unchanged.
    std::ifstream in(windowResourcePath(name), std::ios::binary);
    if (!in) {
        return LoadedWindow{nullptr, "there is no resource \"" + name + "\""};
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return loadWindowResourceText(name, text, connections);
}

std::string viewResourcePath(const std::string& name) {
    return mainBundleResourcePath() + "/" + name + ".view.json";
}

LoadedView loadViewResourceText(const std::string& name, const std::string& text, ResourceConnections& connections) {
    return WindowResourceLoader(name, connections).loadView(text);
}

// Same steps as loadWindowResource, with a missing file reported in the problem text and a null
// view.
LoadedView loadViewResource(const std::string& name, ResourceConnections& connections) {
    std::ifstream in(viewResourcePath(name), std::ios::binary);
    if (!in) {
        return LoadedView{nullptr, "there is no resource \"" + name + "\""};
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return loadViewResourceText(name, text, connections);
}

std::shared_ptr<View> makeViewFromResource(const rapidjson::Value& description, std::string* problem) {
    // Starts empty, so only a root cell can supply names; under any other root, an outlet or
    // action is refused.
    ResourceConnections connections;
    WindowResourceLoader loader("cell", connections);
    auto view = loader.makeView(description);
    // The problem is written on failure alone and may be null when the caller does not want it.
    if (!view && problem != nullptr) {
        *problem = loader.problem();
    }
    return view;
}

void registerViewKind(const std::string& kind, std::function<std::shared_ptr<View>()> make) {
    ViewKinds& kinds = viewKinds();
    std::lock_guard<std::mutex> lock(kinds.mutex);
    // Registering a kind again replaces its maker, built-in kinds included; views already made are
    // not affected.
    kinds.makers[kind] = std::move(make);
}

}  // namespace macos
