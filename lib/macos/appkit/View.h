#pragma once

#include "macos/Displays.h"
#include "macos/appkit/Color.h"

#include <rapidjson/document.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace macos {

class GraphicsContext;
class IVideoPlayer;
class Window;

// A view of a headless window: it holds what its callers set and draws
// nothing. Views form a tree owned from the window's content view down;
// callers keep weak references (the resource's outlets), which empty when a
// view is removed and nothing else holds it, as weak outlets do on a Mac.
// Used on the main thread only.
class View : public std::enable_shared_from_this<View> {
public:
    // The kind is the resource's name for the class ("view", "stack", ...).
    explicit View(std::string kind = "view");
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    const std::string& kind() const { return _kind; }
    // What dumps and control-socket commands call the view: the resource's
    // "id", or its outlet's name.
    const std::string& identifier() const { return _identifier; }
    void setIdentifier(const std::string& identifier) { _identifier = identifier; }

    View* superview() const { return _superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return _subviews; }
    // Moves the view here, last, from any superview it had.
    void addSubview(const std::shared_ptr<View>& view);
    // Its superview lets go of it; the view goes unless something else holds
    // it. Nothing happens without a superview.
    void removeFromSuperview();

    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    // Hidden itself or inside a hidden view: out of the user's sight.
    bool isHiddenOrHasHiddenAncestor() const;

    // The window whose content holds the view; null outside a window.
    Window* window() const;

    // Its frame in its superview's coordinates (in the window's for a content
    // view).
    const PointRect& frame() const { return _frame; }
    void setFrame(const PointRect& frame) { _frame = frame; }

    // Marked for drawing (setNeedsDisplay:); the window draws it at its next
    // display().
    bool needsDisplay() const { return _needsDisplay; }
    void setNeedsDisplay(bool needsDisplay) { _needsDisplay = needsDisplay; }
    // Draws the view into the context (drawRect:); nothing by default.
    virtual void drawRect(GraphicsContext& /*context*/, const PointRect& /*dirtyRect*/) {}
    // Draws this view and those below it that are marked, then clears the
    // marks.
    void displayIfNeeded(GraphicsContext& context);

    // The view itself or the first one below it (depth first) with the
    // identifier; null when there is none.
    std::shared_ptr<View> findView(const std::string& identifier);

    // The model as a JSON object, for dumps: "kind", "id", "hidden", what the
    // kind holds, and "subviews".
    void describe(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const;

    // A member of a window resource that this kind takes ("hidden" here);
    // false for a member it does not know or a value of the wrong type.
    virtual bool applyResourceMember(const std::string& name, const rapidjson::Value& value);

protected:
    virtual void describeOwn(rapidjson::Value& /*out*/, rapidjson::Document::AllocatorType& /*allocator*/) const {}

private:
    friend class Window;

    std::string _kind;
    std::string _identifier;
    View* _superview = nullptr;
    Window* _window = nullptr;  // on a window's content view only
    std::vector<std::shared_ptr<View>> _subviews;
    bool _hidden = false;
    PointRect _frame;
    bool _needsDisplay = false;
};

// A view the user acts on (NSControl): enabled or not, with a text value and
// a target-action pair.
class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    using View::View;

    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    const std::string& stringValue() const { return _stringValue; }
    void setStringValue(const std::string& value) { _stringValue = value; }

    // The action and the name it has in the resource ("openAccessibility:").
    void setAction(const std::string& name, Action action);
    const std::string& actionName() const { return _actionName; }
    // Sends the action as the control would; false without one.
    bool sendAction();
    // The user clicks it: only an enabled control in sight, with an action,
    // reacts. Whether the action ran.
    bool performClick();

    bool applyResourceMember(const std::string& name, const rapidjson::Value& value) override;

protected:
    void describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const override;

private:
    bool _enabled = true;
    std::string _stringValue;
    std::string _actionName;
    Action _action;
};

// Images are known by their names in the bundle (imageNamed:); the headless
// layer shows no pixels.
class Button final : public Control {
public:
    Button() : Control("button") {}

    const std::string& title() const { return _title; }
    // A new title needs the size fitted again.
    void setTitle(const std::string& title);
    void sizeToFit() { _sizedToFit = true; }
    // Whether the size was fitted to the title it shows.
    bool isSizedToFit() const { return _sizedToFit; }
    const std::string& image() const { return _image; }
    void setImage(const std::string& name) { _image = name; }

    bool applyResourceMember(const std::string& name, const rapidjson::Value& value) override;

protected:
    void describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const override;

private:
    std::string _title;
    std::string _image;
    bool _sizedToFit = false;
};

// A label or an input field (NSTextField); its text is the string value.
class TextField final : public Control {
public:
    TextField() : Control("text") {}
};

class ImageView final : public Control {
public:
    enum class Scaling { ProportionallyDown, AxesIndependently, None, ProportionallyUpOrDown };

    ImageView() : Control("image") {}

    // Empty: no image.
    const std::string& image() const { return _image; }
    void setImage(const std::string& name) { _image = name; }
    // Unset until a caller sets one (before 10.14 none is).
    const std::optional<Color>& contentTintColor() const { return _tint; }
    void setContentTintColor(const Color& color) { _tint = color; }
    Scaling imageScaling() const { return _scaling; }
    void setImageScaling(Scaling scaling) { _scaling = scaling; }

    bool applyResourceMember(const std::string& name, const rapidjson::Value& value) override;

protected:
    void describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const override;

private:
    std::string _image;
    std::optional<Color> _tint;
    Scaling _scaling = Scaling::ProportionallyDown;
};

// A row or column of views (NSStackView); its subviews are the arranged ones.
class StackView final : public View {
public:
    StackView() : View("stack") {}

    bool isVertical() const { return _vertical; }
    void setVertical(bool vertical) { _vertical = vertical; }

    bool applyResourceMember(const std::string& name, const rapidjson::Value& value) override;

protected:
    void describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const override;

private:
    bool _vertical = false;
};

// Shows a video player's picture (AVPlayerView).
class PlayerView final : public View {
public:
    PlayerView() : View("player") {}

    const std::shared_ptr<IVideoPlayer>& player() const { return _player; }
    void setPlayer(std::shared_ptr<IVideoPlayer> player) { _player = std::move(player); }

protected:
    void describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const override;

private:
    std::shared_ptr<IVideoPlayer> _player;
};

}  // namespace macos
