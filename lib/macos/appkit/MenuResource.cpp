/*
 * Turns JSON text into menus and, once the whole text has been accepted, into the application's
 * delegate and main menu. Each load uses a MenuResourceLoader of its own, which gathers menus,
 * items and outlet names while it reads, checks the outlets against what the delegate offers,
 * connects them, and only then touches the shared Application. A failure travels back as false or
 * a null pointer, with the reason kept in the loader until the caller copies it out. A delegate
 * class must be registered before a resource naming it is loaded; that table is shared by the
 * whole process.
 */
#include "macos/appkit/MenuResource.h"

#include "macos/BundleResources.h"
#include "macos/appkit/Menu.h"
#include "macos/appkit/WindowResource.h"

#include "persistence/JsonParse.h"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace macos {

namespace {

using MakeDelegate = std::function<std::shared_ptr<IApplicationDelegate>()>;

// Both functions that touch makers hold the mutex while they do.
struct DelegateClasses {
    std::mutex mutex;
    std::map<std::string, MakeDelegate> makers;
};

// A function-local static is built on first use, so a class registered from another file's static
// initialiser still finds a constructed map.
DelegateClasses& delegateClasses() {
    static DelegateClasses classes;
    return classes;
}

// Returns a copy of the maker, so that it runs after the lock is released; a maker that itself
// registered a class would otherwise deadlock on the non-recursive mutex. An unknown name gives an
// empty function, which tests false.
MakeDelegate makerOf(const std::string& name) {
    DelegateClasses& classes = delegateClasses();
    std::lock_guard<std::mutex> lock(classes.mutex);
    const auto found = classes.makers.find(name);
    return found == classes.makers.end() ? MakeDelegate() : found->second;
}

// Takes the length from the value, so a string with a NUL character inside is kept whole.
std::string textOf(const rapidjson::Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

// Builds the whole menu and checks every outlet before anything is
// installed.
class MenuResourceLoader {
public:
    // Meant for one call per loader: the lists of outlets and items are not cleared at the start,
    // so a second call would mix in those of the first.
    bool load(const std::string& text) {
        rapidjson::Document document;
        if (persistence::parseJson(document, text.data(), text.size()).IsError() || !document.IsObject()) {
            return refuse("not a JSON object");
        }
        std::shared_ptr<Menu> menu;
        std::vector<std::shared_ptr<Menu>> others;
        for (const auto& member : document.GetObject()) {
            const std::string name = textOf(member.name);
            if (name == "delegate" && member.value.IsString()) {
                const MakeDelegate make = makerOf(textOf(member.value));
                if (!make) {
                    return refuse("there is no delegate class \"" + textOf(member.value) + "\"");
                }
                // The delegate is made while the text is still being read. If a later member is
                // refused, it is dropped with the loader and the application never receives it. A
                // maker that returns null leaves the load to go on without a delegate.
                _delegate = make();
            } else if (name == "menu") {
                menu = readMenu(member.value);
                if (!menu) {
                    return false;
                }
            } else if (name == "menus" && member.value.IsArray()) {
                for (const auto& other : member.value.GetArray()) {
                    auto read = readMenu(other);
                    if (!read) {
                        return false;
                    }
                    others.push_back(std::move(read));
                }
            } else {
                return refuse("member \"" + name + "\" is unknown or of the wrong type");
            }
        }
        // The delegate fills the connections with the outlets and actions it offers. This waits
        // until all members are read because "delegate" may stand after the menus in the text.
        if (_delegate) {
            _delegate->connectResource(_connections);
        }
        // Both kinds of outlet are checked before either is connected, so a bad item outlet cannot
        // leave the delegate with only its menu outlets filled.
        for (const auto& [outlet, outletMenu] : _outlets) {
            if (!_connections.hasMenuOutlet(outlet)) {
                return refuse("the delegate has no outlet \"" + outlet + "\"");
            }
        }
        for (const auto& [outlet, item] : _itemOutlets) {
            if (!_connections.hasMenuItemOutlet(outlet)) {
                return refuse("the delegate has no outlet \"" + outlet + "\"");
            }
        }
        for (const auto& [outlet, outletMenu] : _outlets) {
            _connections.connectMenu(outlet, outletMenu);
        }
        for (const auto& [outlet, item] : _itemOutlets) {
            _connections.connectMenuItem(outlet, item);
        }
        // An action the delegate answers goes to it; any other to the
        // application.
        for (const auto& item : _items) {
            if (auto action = _connections.menuActionOf(item->action())) {
                item->setTarget(std::move(action));
            }
        }
        Application& application = Application::shared();
        // The delegate wakes after its outlets and the item targets are set, so it may use them
        // there, but before this load hands it or the main menu to the application.
        if (_delegate) {
            _delegate->awakeFromNib();
            application.setDelegate(_delegate);
        }
        if (menu) {
            application.setMainMenu(menu);
        }
        for (auto& other : others) {
            application.keepMenu(std::move(other));
        }
        return true;
    }

    const std::string& problem() const { return _problem; }

private:
    bool refuse(const std::string& problem) {
        _problem = problem;
        return false;
    }

    // Calls readItem for its items, which calls back here for a submenu, so nesting is followed to
    // whatever depth the text has. Null means refused, with the reason already recorded by the
    // innermost call; the callers just pass the null on.
    std::shared_ptr<Menu> readMenu(const rapidjson::Value& object) {
        if (!object.IsObject()) {
            refuse("a menu is not an object");
            return nullptr;
        }
        auto menu = std::make_shared<Menu>();
        for (const auto& member : object.GetObject()) {
            const std::string name = textOf(member.name);
            if (name == "title" && member.value.IsString()) {
                menu->setTitle(textOf(member.value));
            } else if (name == "outlet" && member.value.IsString()) {
                // Only noted here, since the delegate's outlets are not known until the whole text
                // is read.
                _outlets.emplace_back(textOf(member.value), menu);
            } else if (name == "items" && member.value.IsArray()) {
                for (const auto& item : member.value.GetArray()) {
                    auto read = readItem(item);
                    if (!read) {
                        return nullptr;
                    }
                    menu->addItem(std::move(read));
                }
            } else {
                refuse("member \"" + name + "\" of a menu is unknown or of the wrong type");
                return nullptr;
            }
        }
        return menu;
    }

    std::shared_ptr<MenuItem> readItem(const rapidjson::Value& object) {
        if (!object.IsObject()) {
            refuse("a menu item is not an object");
            return nullptr;
        }
        // These start as the defaults of an item that leaves the member out: enabled, visible,
        // with no action, key or submenu. The item is built after the loop, so the order of the
        // members does not matter.
        std::string title;
        std::string action;
        std::string key;
        std::string outlet;
        bool separator = false;
        bool enabled = true;
        bool hidden = false;
        std::shared_ptr<Menu> submenu;
        for (const auto& member : object.GetObject()) {
            const std::string name = textOf(member.name);
            if (name == "title" && member.value.IsString()) {
                title = textOf(member.value);
            } else if (name == "action" && member.value.IsString()) {
                action = textOf(member.value);
            } else if (name == "key" && member.value.IsString()) {
                key = textOf(member.value);
            } else if (name == "separator" && member.value.IsBool()) {
                separator = member.value.GetBool();
            } else if (name == "enabled" && member.value.IsBool()) {
                enabled = member.value.GetBool();
            } else if (name == "hidden" && member.value.IsBool()) {
                hidden = member.value.GetBool();
            } else if (name == "outlet" && member.value.IsString()) {
                outlet = textOf(member.value);
            } else if (name == "submenu") {
                submenu = readMenu(member.value);
                if (!submenu) {
                    return nullptr;
                }
            } else {
                refuse("member \"" + name + "\" of a menu item is unknown or of the wrong type");
                return nullptr;
            }
        }
        // A separator ignores its other plain members, though their names and types were still
        // checked above. It enters neither the outlet list nor the item list, so it gets no
        // target.
        if (separator) {
            return MenuItem::separatorItem();
        }
        auto item = std::make_shared<MenuItem>(title, action, key);
        item->setEnabled(enabled);
        item->setHidden(hidden);
        item->setSubmenu(std::move(submenu));
        if (!outlet.empty()) {
            _itemOutlets.emplace_back(outlet, item);
        }
        // An item is added after the items of its submenu. A "Quillon" item whose submenu holds
        // "About", a separator and "Quit" leaves the list as About, Quit, Quillon.
        _items.push_back(item);
        return item;
    }

    std::shared_ptr<IApplicationDelegate> _delegate;
    ResourceConnections _connections;
    std::vector<std::pair<std::string, std::shared_ptr<Menu>>> _outlets;
    std::vector<std::pair<std::string, std::shared_ptr<MenuItem>>> _itemOutlets;
    std::vector<std::shared_ptr<MenuItem>> _items;
    std::string _problem;
};

}  // namespace

// The name "MainMenu" gives "<resources>/MainMenu.menu.json". The file is not looked for here.
std::string menuResourcePath(const std::string& name) {
    return mainBundleResourcePath() + "/" + name + ".menu.json";
}

// The name plays no part in the result. On success the caller's problem string is left as it was,
// so the returned value is what tells success from failure.
bool loadMenuResourceText(const std::string& /*name*/, const std::string& text, std::string* problem) {
    MenuResourceLoader loader;
    const bool loaded = loader.load(text);
    if (!loaded && problem != nullptr) {
        *problem = loader.problem();
    }
    return loaded;
}

bool loadMenuResource(const std::string& name, std::string* problem) {
    std::ifstream in(menuResourcePath(name), std::ios::binary);
    if (!in) {
        if (problem != nullptr) {
            *problem = "there is no resource \"" + name + "\"";
        }
        return false;
    }
    // An empty file gives empty text, which the loader refuses as not being a JSON object.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return loadMenuResourceText(name, text, problem);
}

// Registering a name again replaces its maker. An empty function is stored like any other, but a
// load then reports the class as absent.
void registerApplicationDelegateClass(const std::string& name, MakeDelegate make) {
    DelegateClasses& classes = delegateClasses();
    std::lock_guard<std::mutex> lock(classes.mutex);
    classes.makers[name] = std::move(make);
}

}  // namespace macos
