/*
 * Turns one JSON request into one JSON answer by looking up its "command" in a table of handlers
 * and running the one found. A handler reads its arguments from the request and either fills a
 * separate object of answer members and returns true, or sets the error text and returns false.
 * Those members are then moved into the final answer, so handlers must allocate with the allocator
 * they are given. A mutex guards the table for lookup and registration, and is released before a
 * handler runs.
 */
#include "macos/ControlCommands.h"

#include "macos/Displays.h"
#include "macos/NotificationCenter.h"
#include "macos/ProcessInfo.h"
#include "macos/UrlOpener.h"
#include "macos/UserDefaults.h"
#include "macos/VideoPlayer.h"
#include "macos/appkit/Application.h"
#include "macos/appkit/Menu.h"
#include "macos/appkit/StatusBar.h"
#include "macos/appkit/TextView.h"
#include "macos/appkit/Window.h"

#include "persistence/JsonParse.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <map>
#include <mutex>
#include <vector>

namespace macos {

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// A missing member and one that is not a string both give an empty text, so callers that need the
// value test for emptiness. Taking the stored length keeps a zero character inside the text. The
// request must be an object, since FindMember requires one.
std::string memberText(const rapidjson::Value& request, const char* name) {
    const auto member = request.FindMember(name);
    if (member == request.MemberEnd() || !member->value.IsString()) {
        return std::string();
    }
    return std::string(member->value.GetString(), member->value.GetStringLength());
}

// Copies the characters into the answer's allocator. The answer is written out after the handlers
// have returned, so it must not point into their local strings.
rapidjson::Value text(const std::string& value, Allocator& allocator) {
    return rapidjson::Value(value.data(), static_cast<rapidjson::SizeType>(value.size()), allocator);
}

bool post(const rapidjson::Value& request, rapidjson::Value&, Allocator&, std::string& error) {
    INotificationCenter* center = notificationCenterNamed(memberText(request, "center"));
    Notification notification;
    notification.name = memberText(request, "name");
    if (center == nullptr || notification.name.empty()) {
        error = "post needs a \"center\" (default, workspace, distributed) and a \"name\"";
        return false;
    }
    const auto userInfo = request.FindMember("userInfo");
    if (userInfo != request.MemberEnd() && userInfo->value.IsObject()) {
        for (const auto& entry : userInfo->value.GetObject()) {
            // Entries that are not strings are dropped without an error: {"a": "1", "b": 2} posts
            // only a.
            if (entry.value.IsString()) {
                notification.userInfo[std::string(entry.name.GetString(), entry.name.GetStringLength())] =
                    std::string(entry.value.GetString(), entry.value.GetStringLength());
            }
        }
    }
    center->post(notification);
    return true;
}

bool windows(const rapidjson::Value&, rapidjson::Value& answer, Allocator& allocator, std::string&) {
    rapidjson::Value list(rapidjson::kArrayType);
    for (const Window* window : windowList()) {
        rapidjson::Value model;
        window->describe(model, allocator);
        list.PushBack(model, allocator);
    }
    answer.AddMember("windows", list, allocator);
    return true;
}

// An absent "window" member is looked up as the empty identifier. The error is written only when
// null is returned, so callers can pass the failure on as it is.
Window* windowOf(const rapidjson::Value& request, std::string& error) {
    const std::string identifier = memberText(request, "window");
    Window* window = findWindow(identifier);
    if (window == nullptr) {
        error = "no window \"" + identifier + "\"";
    }
    return window;
}

// The cast gives null both for an unknown identifier and for a view of another class, so both
// report the same error. When the window is missing, the error that windowOf set is kept.
template <typename ViewClass>
std::shared_ptr<ViewClass> viewOf(const rapidjson::Value& request, std::string& error) {
    Window* window = windowOf(request, error);
    if (window == nullptr) {
        return nullptr;
    }
    const std::string identifier = memberText(request, "view");
    auto typed = std::dynamic_pointer_cast<ViewClass>(window->findView(identifier));
    if (!typed) {
        error = "no such view \"" + identifier + "\" in window \"" + window->identifier() + "\"";
    }
    return typed;
}

bool click(const rapidjson::Value& request, rapidjson::Value&, Allocator&, std::string& error) {
    auto control = viewOf<Control>(request, error);
    if (!control) {
        return false;
    }
    Window* window = control->window();
    // The order matters: performClick comes last, so it is reached only when the control is in a
    // visible window.
    if (window == nullptr || !window->isVisible() || !control->performClick()) {
        error = "\"" + control->identifier() + "\" does not take a click now";
        return false;
    }
    return true;
}

bool setValue(const rapidjson::Value& request, rapidjson::Value&, Allocator&, std::string& error) {
    auto control = viewOf<Control>(request, error);
    if (!control) {
        return false;
    }
    control->setStringValue(memberText(request, "value"));
    return true;
}

bool typeText(const rapidjson::Value& request, rapidjson::Value&, Allocator&, std::string& error) {
    auto view = viewOf<TextView>(request, error);
    if (!view) {
        return false;
    }
    if (!view->insertText(memberText(request, "text"))) {
        error = "\"" + view->identifier() + "\" takes no input now";
        return false;
    }
    return true;
}

bool doCommand(const rapidjson::Value& request, rapidjson::Value& answer, Allocator& allocator, std::string& error) {
    auto view = viewOf<TextView>(request, error);
    if (!view) {
        return false;
    }
    // The view's own result goes out as "done"; a false there still leaves the command ok, and
    // only a missing view makes it fail.
    answer.AddMember("done", view->doCommandBySelector(memberText(request, "selector")), allocator);
    return true;
}

bool endVideo(const rapidjson::Value& request, rapidjson::Value&, Allocator&, std::string& error) {
    auto view = viewOf<PlayerView>(request, error);
    if (!view) {
        return false;
    }
    if (!view->player()) {
        error = "\"" + view->identifier() + "\" has no player";
        return false;
    }
    view->player()->itemDidPlayToEnd();
    return true;
}

bool closeWindow(const rapidjson::Value& request, rapidjson::Value& answer, Allocator& allocator,
                 std::string& error) {
    Window* window = windowOf(request, error);
    if (window == nullptr) {
        return false;
    }
    answer.AddMember("closed", window->performClose(), allocator);
    return true;
}

bool setDefault(const rapidjson::Value& request, rapidjson::Value&, Allocator&, std::string& error) {
    const std::string key = memberText(request, "key");
    const auto value = request.FindMember("value");
    // The end test comes first because the end iterator must not be dereferenced. Null and the
    // empty text differ: null removes the key, while "" is passed on as a value.
    if (key.empty() || value == request.MemberEnd() || !(value->value.IsString() || value->value.IsNull())) {
        error = "setDefault needs a \"key\" and a \"value\" (a text, or null to remove it)";
        return false;
    }
    setUserDefault(key, value->value.IsNull()
                            ? std::nullopt
                            : std::optional<std::string>(memberText(request, "value")));
    return true;
}

bool openedUrls(const rapidjson::Value&, rapidjson::Value& answer, Allocator& allocator, std::string&) {
    rapidjson::Value urls(rapidjson::kArrayType);
    for (const auto& url : urlOpener().openedUrls()) {
        urls.PushBack(text(url, allocator), allocator);
    }
    answer.AddMember("urls", urls, allocator);
    return true;
}

// Accepts integers and fractions alike, as GetDouble converts either. On failure `into` keeps its
// former value, so the result must be checked before using it.
bool readNumber(const rapidjson::Value& object, const char* name, double& into) {
    const auto found = object.FindMember(name);
    if (found == object.MemberEnd() || !found->value.IsNumber()) {
        return false;
    }
    into = found->value.GetDouble();
    return true;
}

// {"command": "setDisplays", "main": ID, "displays": [{"id": ID, "x": X,
//  "y": Y, "width": W, "height": H, "name": N}...]}: the new configuration,
// announced as the system does.
bool setDisplays(const rapidjson::Value& request, rapidjson::Value& /*answer*/, Allocator& /*allocator*/,
                 std::string& error) {
    const auto list = request.FindMember("displays");
    const auto main = request.FindMember("main");
    if (list == request.MemberEnd() || !list->value.IsArray() || main == request.MemberEnd() ||
        !main->value.IsUint()) {
        error = "setDisplays needs \"displays\" and \"main\"";
        return false;
    }
    // The new configuration is built here first and installed only after the whole list has been
    // read, so an entry refused halfway leaves the displays in force untouched.
    DisplayConfiguration configuration;
    configuration.mainDisplay = main->value.GetUint();
    for (const auto& entry : list->value.GetArray()) {
        Display display;
        const auto id = entry.IsObject() ? entry.FindMember("id") : entry.MemberEnd();
        if (!entry.IsObject() || id == entry.MemberEnd() || !id->value.IsUint() ||
            !readNumber(entry, "x", display.bounds.x) || !readNumber(entry, "y", display.bounds.y) ||
            !readNumber(entry, "width", display.bounds.width) || !readNumber(entry, "height", display.bounds.height)) {
            error = "a display needs \"id\", \"x\", \"y\", \"width\" and \"height\"";
            return false;
        }
        display.id = id->value.GetUint();
        // Each named display is registered under numbers of its own.
        display.vendor = 0x610;
        // The display and its service entry carry the same three numbers, which ties the name to
        // the display: with id 7, both get model 7 and serial 7.
        display.model = display.id;
        display.serial = display.id;
        const std::string name = memberText(entry, "name");
        if (!name.empty()) {
            configuration.services.push_back(DisplayService{display.vendor, display.model, display.serial,
                                                            {{"en_US", name}}});
        }
        configuration.displays.push_back(display);
    }
    // Installed before the announcement, so that whoever reacts to it by reading the displays
    // finds the new ones.
    setDisplayConfiguration(configuration);
    postScreenParametersChanged();
    return true;
}

bool menu(const rapidjson::Value&, rapidjson::Value& answer, Allocator& allocator, std::string& error) {
    const auto& mainMenu = Application::shared().mainMenu();
    if (!mainMenu) {
        error = "the application has no main menu";
        return false;
    }
    rapidjson::Value model;
    mainMenu->describe(model, allocator);
    answer.AddMember("menu", model, allocator);
    return true;
}

// The path picks the item and the optional status item index picks the menu to walk. An item whose
// action is not taken still gives an ok answer, with "taken" false; a path that reaches nothing is
// an error.
bool chooseMenuItem(const rapidjson::Value& request, rapidjson::Value& answer, Allocator& allocator,
                    std::string& error) {
    const auto path = request.FindMember("path");
    std::vector<std::string> titles;
    if (path != request.MemberEnd() && path->value.IsArray()) {
        for (const auto& title : path->value.GetArray()) {
            // Elements that are not strings are skipped, so ["File", 3, "Save"] is walked as File,
            // Save.
            if (title.IsString()) {
                titles.emplace_back(title.GetString(), title.GetStringLength());
            }
        }
    }
    // The main menu, or the menu of the status item of that index.
    std::shared_ptr<Menu> menu = Application::shared().mainMenu();
    const auto statusItem = request.FindMember("statusItem");
    // Once "statusItem" is present, the main menu is no fallback: a negative, non-integer or too
    // large index gives no menu and so an error. With two items, 0 and 1 are accepted and 2 is
    // refused.
    if (statusItem != request.MemberEnd()) {
        const auto items = StatusBar::systemStatusBar().items();
        menu = statusItem->value.IsUint() && statusItem->value.GetUint() < items.size()
                   ? items[statusItem->value.GetUint()]->menu()
                   : nullptr;
    }
    const auto item = menu && !titles.empty() ? menu->itemAtPath(titles) : nullptr;
    if (!item) {
        error = "chooseMenuItem needs a \"path\" of titles that reaches an item of the menu";
        return false;
    }
    answer.AddMember("taken", item->perform(), allocator);
    return true;
}

bool statusItems(const rapidjson::Value&, rapidjson::Value& answer, Allocator& allocator, std::string&) {
    rapidjson::Value items(rapidjson::kArrayType);
    // The position in this list is the index that chooseMenuItem takes as "statusItem", as both
    // read the same items() in order.
    for (const auto& item : StatusBar::systemStatusBar().items()) {
        rapidjson::Value model;
        item->describe(model, allocator);
        items.PushBack(model, allocator);
    }
    answer.AddMember("items", items, allocator);
    return true;
}

bool application(const rapidjson::Value&, rapidjson::Value& answer, Allocator& allocator, std::string&) {
    const Application& shared = Application::shared();
    answer.AddMember("active", shared.isActive(), allocator);
    answer.AddMember("activations", shared.activations(), allocator);
    answer.AddMember("terminateRequests", shared.terminateRequests(), allocator);
    answer.AddMember("terminated", shared.isTerminated(), allocator);
    answer.AddMember("aboutPanels", shared.aboutPanels(), allocator);
    answer.AddMember("foreground", processType() == ProcessType::ForegroundApplication, allocator);
    rapidjson::Value activities(rapidjson::kArrayType);
    for (const auto& activity : activitiesInProgress()) {
        rapidjson::Value one(rapidjson::kObjectType);
        one.AddMember("options", activity.options, allocator);
        one.AddMember("reason", text(activity.reason, allocator), allocator);
        activities.PushBack(one, allocator);
    }
    answer.AddMember("activities", activities, allocator);
    return true;
}

// The handlers by name, the built-in ones from construction on. The mutex is needed because
// std::map must not be read while another thread changes it.
struct Commands {
    std::mutex mutex;
    std::map<std::string, ControlCommand> byName{
        {"post", post},         {"windows", windows},         {"click", click},
        {"setValue", setValue}, {"endVideo", endVideo},       {"closeWindow", closeWindow},
        {"setDefault", setDefault}, {"openedUrls", openedUrls},   {"menu", menu},
        {"chooseMenuItem", chooseMenuItem}, {"statusItems", statusItems}, {"application", application},
        {"typeText", typeText}, {"doCommand", doCommand}, {"setDisplays", setDisplays},
    };
};

// Built on first use, so registerControlCommand works even when called while another file's
// statics are being set up.
Commands& commands() {
    static Commands instance;
    return instance;
}

// Returns a copy, so the lock ends before the handler runs. A handler may open a modal session
// during which further commands arrive, and each of those takes this mutex, which one thread
// cannot lock twice. An unknown name gives an empty function.
ControlCommand commandNamed(const std::string& name) {
    Commands& all = commands();
    std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.byName.find(name);
    return found == all.byName.end() ? ControlCommand() : found->second;
}

}  // namespace

// An unreadable request, an unknown command and a handler's refusal all end in the same form of
// answer. With no handler named zap, {"command": "zap"} gives {"ok":false,"error":"unknown command
// \"zap\""}.
std::string performControlCommand(const std::string& request) {
    rapidjson::Document answer(rapidjson::kObjectType);
    auto& allocator = answer.GetAllocator();
    std::string error;
    rapidjson::Document parsed;
    if (persistence::parseJson(parsed, request.data(), request.size()).IsError() || !parsed.IsObject()) {
        error = "a command is a JSON object";
    } else {
        const std::string name = memberText(parsed, "command");
        const ControlCommand command = commandNamed(name);
        if (!command) {
            error = "unknown command \"" + name + "\"";
        } else {
            // The handler fills an object of its own, so whatever it added before failing is
            // dropped. It uses the answer's allocator, which lets the members be moved over
            // without copying.
            rapidjson::Value members(rapidjson::kObjectType);
            if (command(parsed, members, allocator, error)) {
                answer.AddMember("ok", true, allocator);
                for (auto& member : members.GetObject()) {
                    answer.AddMember(member.name, member.value, allocator);
                }
            }
        }
    }
    // The presence of "ok" marks success, since it is added only after a handler returned true.
    if (!answer.HasMember("ok")) {
        answer.AddMember("ok", false, allocator);
        answer.AddMember("error", text(error, allocator), allocator);
    }
    // This writer adds no line breaks and escapes those inside strings, so the answer fits the one
    // line that the socket protocol allows.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    answer.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A name already in the table is replaced, built-in commands included. An empty function makes the
// name answer as unknown, because performControlCommand tests the function it gets.
void registerControlCommand(const std::string& name, ControlCommand command) {
    Commands& all = commands();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.byName[name] = std::move(command);
}

}  // namespace macos
