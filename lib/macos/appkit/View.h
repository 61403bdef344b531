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

    // The view itself or the first one below it (depth first) with the
    // identifier; null when there is none.
    std::shared_ptr<View> findView(const std::string& identifier);

    // Geometry in points: the frame's size ("width", "height" in a
    // resource), 0 until set, and the space kept around the content
    // ("padding").
    double frameWidth() const { return _width; }
    double frameHeight() const { return _height; }
    void setFrameSize(double width, double height);
    double padding() const { return _padding; }

    // Layout happens when asked for: a view marked as needing it lays out
    // (layout()) in layoutSubtreeIfNeeded, then its subviews without a
    // width of their own in the resource take the width inside its padding,
    // and lay out in turn. A new frame size marks a view.
    bool needsLayout() const { return _needsLayout; }
    void setNeedsLayout(bool needed) { _needsLayout = needed; }
    void layoutSubtreeIfNeeded();
    virtual void layout() {}
    bool hasOwnWidth() const { return _ownWidth; }
    // The height its content needs at its width (fittingSize): the padding
    // above and below its subviews, which stand one above the other, hidden
    // ones taking no room; a view without subviews keeps its frame height.
    virtual double fittingHeight() const;

    // Marked for drawing (setNeedsDisplay:); the window draws it at its next
    // display().
    bool needsDisplay() const { return _needsDisplay; }
    void setNeedsDisplay(bool needsDisplay) { _needsDisplay = needsDisplay; }
    // Draws the view into the context (drawRect:); nothing by default.
    virtual void drawRect(GraphicsContext& /*context*/, const PointRect& /*dirtyRect*/) {}
    // Draws this view and those below it that are marked, then clears the
    // marks.
    void displayIfNeeded(GraphicsContext& context);

    // A backing layer, for a view that draws rounded corners.
    bool wantsLayer() const { return _wantsLayer; }
    void setWantsLayer(bool wants) { _wantsLayer = wants; }
    double cornerRadius() const { return _cornerRadius; }
    void setCornerRadius(double radius) { _cornerRadius = radius; }

    // The rectangles in which the view hears the mouse come and go.
    struct TrackingArea {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        unsigned long options = 0;  // NSTrackingAreaOptions
    };
    void addTrackingArea(const TrackingArea& area) { _trackingAreas.push_back(area); }
    const std::vector<TrackingArea>& trackingAreas() const { return _trackingAreas; }
    // The mouse came into or left a tracking area of the view.
    virtual void mouseEntered() {}
    virtual void mouseExited() {}

    // The model as a JSON object, for dumps: "kind", "id", "hidden", what the
    // kind holds, and "subviews".
    void describe(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const;

    // A member of a window resource that this kind takes ("hidden" here);
    // false for a member it does not know or a value of the wrong type.
    virtual bool applyResourceMember(const std::string& name, const rapidjson::Value& value);

protected:
    virtual void describeOwn(rapidjson::Value& /*out*/, rapidjson::Document::AllocatorType& /*allocator*/) const {}
    // Gives the subviews without a width of their own theirs.
    virtual void arrangeSubviews();

private:
    friend class Window;

    std::string _kind;
    std::string _identifier;
    View* _superview = nullptr;
    Window* _window = nullptr;  // on a window's content view only
    std::vector<std::shared_ptr<View>> _subviews;
    bool _hidden = false;
    double _width = 0;
    double _height = 0;
    double _padding = 0;
    bool _ownWidth = false;
    bool _needsLayout = false;
    bool _needsDisplay = false;
    bool _wantsLayer = false;
    double _cornerRadius = 0;
    std::vector<TrackingArea> _trackingAreas;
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
    // in a window that shows no sheet, reacts. Whether the action ran.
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
// Text is measured as this layer sets it, with no fonts: every character
// 7 points wide and every line 17 points high.
class TextField : public Control {
public:
    static constexpr double kCharacterWidth = 7;
    static constexpr double kLineHeight = 17;

    TextField() : Control("text") {}

    // The width at which the text wraps; 0 for its frame's width (and no
    // wrapping without one).
    double preferredMaxLayoutWidth() const { return _preferredMaxLayoutWidth; }
    void setPreferredMaxLayoutWidth(double width) { _preferredMaxLayoutWidth = width; }
    // The width of its longest line unwrapped.
    double intrinsicContentWidth() const;
    void invalidateIntrinsicContentSize() {}
    // Unset (no background of its own) until set.
    const std::optional<Color>& backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(const Color& color) { _backgroundColor = color; }

    // As many lines as its text wraps into, at least one.
    double fittingHeight() const override;

protected:
    explicit TextField(std::string kind) : Control(std::move(kind)) {}
    void describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const override;

private:
    double _preferredMaxLayoutWidth = 0;
    std::optional<Color> _backgroundColor;
};

// A password field (NSSecureTextField): dumps show a bullet per character,
// as the screen does, never the text.
class SecureTextField final : public TextField {
public:
    SecureTextField() : TextField("secureText") {}

protected:
    void describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const override;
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

    // A row is as high as its highest view.
    double fittingHeight() const override;

protected:
    // A row shares out what its views of a width of their own leave.
    void arrangeSubviews() override;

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
