/*
 * Keeps a tree of views without pixels: ownership, sizes, clicks and a JSON description. A view
 * owns its subviews through shared pointers, while the way up is a raw pointer that adding,
 * removing and destruction keep in step. Layout runs down the tree: a view lays itself out, hands
 * widths to its subviews, and they follow; fitting heights are computed on request from the
 * subviews up. A resource member that a kind does not know falls through to its base class, and
 * describe() writes the shared members around what describeOwn() adds.
 */
#include "macos/appkit/View.h"

#include "macos/VideoPlayer.h"
#include "macos/appkit/Window.h"

#include <algorithm>

namespace macos {

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// Copies the bytes into the allocator's memory with an explicit length, so the value does not
// depend on the string's lifetime and keeps zero bytes inside it.
rapidjson::Value text(const std::string& value, Allocator& allocator) {
    return rapidjson::Value(value.data(), static_cast<rapidjson::SizeType>(value.size()), allocator);
}

void addText(rapidjson::Value& out, const char* name, const std::string& value, Allocator& allocator) {
    // The name is referenced, not copied, so it must outlive the document; the literals passed in
    // this code do.
    out.AddMember(rapidjson::StringRef(name), text(value, allocator), allocator);
}

// A value of the wrong type leaves the target as it was, so a refused member keeps its earlier
// setting.
bool readText(const rapidjson::Value& value, std::string& into) {
    if (!value.IsString()) {
        return false;
    }
    into.assign(value.GetString(), value.GetStringLength());
    return true;
}

bool readBool(const rapidjson::Value& value, bool& into) {
    if (!value.IsBool()) {
        return false;
    }
    into = value.GetBool();
    return true;
}

const char* scalingName(ImageView::Scaling scaling) {
    switch (scaling) {
        case ImageView::Scaling::ProportionallyDown: return "proportionallyDown";
        case ImageView::Scaling::AxesIndependently: return "axesIndependently";
        case ImageView::Scaling::None: return "none";
        case ImageView::Scaling::ProportionallyUpOrDown: return "proportionallyUpOrDown";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

}  // namespace

View::View(std::string kind) : _kind(std::move(kind)) {}

View::~View() {
    // A subview that a caller still holds outlives its tree.
    for (const auto& subview : _subviews) {
        // The way up is a raw pointer and would dangle once this view is gone.
        subview->_superview = nullptr;
    }
}

void View::addSubview(const std::shared_ptr<View>& view) {
    if (!view || view.get() == this) {
        return;
    }
    // Detaching first keeps the view in one list of subviews at a time; adding it again to the
    // same superview moves it to the end.
    view->removeFromSuperview();
    view->_superview = this;
    _subviews.push_back(view);
}

void View::removeFromSuperview() {
    if (_superview == nullptr) {
        return;
    }
    // Erasing may release the last owner; this keeps the view alive until
    // its own members are set.
    const std::shared_ptr<View> self = shared_from_this();
    auto& siblings = _superview->_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    _superview = nullptr;
}

void View::displayIfNeeded(GraphicsContext& context) {
    if (_needsDisplay) {
        // Cleared before drawing, so a drawRect() that marks the view again leaves it marked for
        // the next pass.
        _needsDisplay = false;
        drawRect(context, PointRect{0, 0, _width, _height});
    }
    for (const auto& subview : _subviews) {
        subview->displayIfNeeded(context);
    }
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* view = this; view != nullptr; view = view->_superview) {
        if (view->_hidden) {
            return true;
        }
    }
    return false;
}

Window* View::window() const {
    const View* root = this;
    // Climbs to the top because subviews carry no window pointer of their own; a detached tree
    // ends at a root whose pointer is null.
    while (root->_superview != nullptr) {
        root = root->_superview;
    }
    return root->_window;
}

std::shared_ptr<View> View::findView(const std::string& identifier) {
    if (_identifier == identifier) {
        return shared_from_this();
    }
    for (const auto& subview : _subviews) {
        if (auto found = subview->findView(identifier)) {
            return found;
        }
    }
    return nullptr;
}

void View::setFrameSize(double width, double height) {
    // Only a real change marks the view, so handing out the same width on every pass causes no
    // repeated layout.
    if (width != _width || height != _height) {
        _needsLayout = true;
    }
    _width = width;
    _height = height;
}

void View::layoutSubtreeIfNeeded() {
    if (_needsLayout) {
        // Cleared before layout(), so that a size change the view makes to itself there marks it
        // for a later pass.
        _needsLayout = false;
        layout();
    }
    // Runs for an unmarked view too. A width that changes here marks the subview through
    // setFrameSize(), and the loop below then lays it out in the same pass.
    arrangeSubviews();
    // Its own layout may have marked its subviews.
    for (const auto& subview : std::vector<std::shared_ptr<View>>(_subviews)) {
        // The loop walks a copy that also holds the subviews, because a layout() may add or remove
        // views while it runs.
        subview->layoutSubtreeIfNeeded();
    }
}

void View::arrangeSubviews() {
    // A width of 200 with a padding of 10 leaves 180; padding wider than the view leaves 0, not a
    // negative width.
    const double inside = std::max(0.0, _width - 2 * _padding);
    for (const auto& subview : _subviews) {
        if (!subview->_ownWidth) {
            subview->setFrameSize(inside, subview->_height);
        }
    }
}

double View::fittingHeight() const {
    if (_subviews.empty()) {
        return _height;
    }
    // With a padding of 10 and visible subviews of 20 and 30 the result is 70. When every subview
    // is hidden, only the padding of 20 remains.
    double height = 2 * _padding;
    for (const auto& subview : _subviews) {
        if (!subview->isHidden()) {
            height += subview->fittingHeight();
        }
    }
    return height;
}

void View::describe(rapidjson::Value& out, Allocator& allocator) const {
    out.SetObject();
    addText(out, "kind", _kind, allocator);
    addText(out, "id", _identifier, allocator);
    out.AddMember("hidden", _hidden, allocator);
    describeOwn(out, allocator);
    if (!_subviews.empty()) {
        rapidjson::Value subviews(rapidjson::kArrayType);
        for (const auto& subview : _subviews) {
            rapidjson::Value one;
            subview->describe(one, allocator);
            subviews.PushBack(one, allocator);
        }
        out.AddMember("subviews", subviews, allocator);
    }
}

bool View::applyResourceMember(const std::string& name, const rapidjson::Value& value) {
    if (name == "width" || name == "height" || name == "padding") {
        // Checked before anything is written, so a negative or non-numeric value changes nothing.
        if (!value.IsNumber() || value.GetDouble() < 0) {
            return false;
        }
        (name == "width" ? _width : name == "height" ? _height : _padding) = value.GetDouble();
        // Once set, it stays: a width from the resource, even 0, exempts the view from the width
        // its superview hands out. A later setFrameSize() does not affect this.
        _ownWidth = _ownWidth || name == "width";
        return true;
    }
    return name == "hidden" && readBool(value, _hidden);
}

void Control::setAction(const std::string& name, Action action) {
    _actionName = name;
    _action = std::move(action);
}

bool Control::sendAction() {
    if (!_action) {
        return false;
    }
    // The action may replace itself (or close the window) while it runs.
    const Action action = _action;
    action(*this);
    return true;
}

bool Control::performClick() {
    if (!_enabled || isHiddenOrHasHiddenAncestor()) {
        return false;
    }
    // A sheet takes the input of the window it is attached to.
    if (const Window* shownIn = window(); shownIn != nullptr && shownIn->attachedSheet() != nullptr) {
        return false;
    }
    // A view outside any window has no sheet in its way and gets here too.
    return sendAction();
}

bool Control::applyResourceMember(const std::string& name, const rapidjson::Value& value) {
    if (name == "enabled") {
        return readBool(value, _enabled);
    }
    if (name == "value") {
        return readText(value, _stringValue);
    }
    return View::applyResourceMember(name, value);
}

void Control::describeOwn(rapidjson::Value& out, Allocator& allocator) const {
    out.AddMember("enabled", _enabled, allocator);
    addText(out, "value", _stringValue, allocator);
    if (!_actionName.empty()) {
        addText(out, "action", _actionName, allocator);
    }
}

void Button::setTitle(const std::string& title) {
    // Setting the same title again keeps the fitted size valid.
    if (title != _title) {
        _sizedToFit = false;
    }
    _title = title;
}

bool Button::applyResourceMember(const std::string& name, const rapidjson::Value& value) {
    if (name == "title") {
        return readText(value, _title);
    }
    if (name == "image") {
        return readText(value, _image);
    }
    return Control::applyResourceMember(name, value);
}

void Button::describeOwn(rapidjson::Value& out, Allocator& allocator) const {
    Control::describeOwn(out, allocator);
    addText(out, "title", _title, allocator);
    out.AddMember("sizedToFit", _sizedToFit, allocator);
    if (!_image.empty()) {
        addText(out, "image", _image, allocator);
    }
}

namespace {

// The characters of UTF-8 text, not its bytes.
std::size_t characterCount(const std::string& text, std::size_t begin, std::size_t end) {
    std::size_t count = 0;
    for (std::size_t i = begin; i < end; ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so C3 A9 counts
        // as one.
        count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// Calls visit once per line with its length in characters, the newline not counted. Empty text
// gives one line of 0, and "ab\n" gives 2 and then 0, so a trailing newline opens a further line.
template <typename Visit>
void forEachLine(const std::string& text, Visit visit) {
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find('\n', begin);
        visit(characterCount(text, begin, end == std::string::npos ? text.size() : end));
        if (end == std::string::npos) {
            return;
        }
        begin = end + 1;
    }
}

}  // namespace

double TextField::intrinsicContentWidth() const {
    // For "ab\nabcd" the longest line has 4 characters, which makes 28 points. Padding is not
    // included.
    std::size_t longest = 0;
    forEachLine(stringValue(), [&longest](std::size_t characters) { longest = std::max(longest, characters); });
    return static_cast<double>(longest) * kCharacterWidth;
}

double TextField::fittingHeight() const {
    const double wrapWidth = _preferredMaxLayoutWidth > 0 ? _preferredMaxLayoutWidth : frameWidth();
    // Rounds down to whole characters: 75 points hold 10. A width under 7 points gives 0, which
    // the loop below treats as no wrapping.
    const auto perLine = wrapWidth > 0 ? static_cast<std::size_t>(wrapWidth / kCharacterWidth) : std::size_t{0};
    std::size_t lines = 0;
    forEachLine(stringValue(), [&lines, perLine](std::size_t characters) {
        // Rounds up: 25 characters at 10 per line take 3 lines. An empty line has to be counted as
        // 1, since the division would give it no height.
        lines += perLine == 0 || characters == 0 ? 1 : (characters + perLine - 1) / perLine;
    });
    return static_cast<double>(lines) * kLineHeight + 2 * padding();
}

void TextField::describeOwn(rapidjson::Value& out, Allocator& allocator) const {
    Control::describeOwn(out, allocator);
    if (_backgroundColor) {
        addText(out, "background", _backgroundColor->name, allocator);
    }
}

void StackView::arrangeSubviews() {
    if (_vertical) {
        View::arrangeSubviews();
        return;
    }
    // For a frame of 300 with a padding of 10, 280 is left to share. A visible view with its own
    // width of 100 reduces that to 180, and two flexible views then get 90 each.
    double left = std::max(0.0, frameWidth() - 2 * padding());
    std::size_t flexible = 0;
    for (const auto& subview : subviews()) {
        if (subview->isHidden()) {
            continue;
        }
        if (subview->hasOwnWidth()) {
            left -= subview->frameWidth();
        } else {
            ++flexible;
        }
    }
    // Views with their own widths may take more than the row has; the flexible ones then get 0.
    // Without flexible views, the division by zero is avoided.
    const double share = flexible == 0 ? 0 : std::max(0.0, left) / static_cast<double>(flexible);
    for (const auto& subview : subviews()) {
        if (!subview->hasOwnWidth()) {
            // Hidden flexible views were not counted above, so they get 0 and take nothing from
            // the others' share.
            subview->setFrameSize(subview->isHidden() ? 0 : share, subview->frameHeight());
        }
    }
}

double StackView::fittingHeight() const {
    if (_vertical || subviews().empty()) {
        return View::fittingHeight();
    }
    // Visible views of 20 and 30 with a padding of 10 make a row 50 high, where a column would add
    // them up to 70.
    double highest = 0;
    for (const auto& subview : subviews()) {
        if (!subview->isHidden()) {
            highest = std::max(highest, subview->fittingHeight());
        }
    }
    return highest + 2 * padding();
}

void SecureTextField::describeOwn(rapidjson::Value& out, Allocator& allocator) const {
    TextField::describeOwn(out, allocator);
    std::string bullets;
    // One bullet per character, not per byte of its UTF-8 form.
    for (const char byte : stringValue()) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            bullets += "\u2022";
        }
    }
    // Replaces the "value" member that the base class has just added. The base call must come
    // first, because operator[] here needs an existing member.
    out["value"] = text(bullets, allocator);
}

bool ImageView::applyResourceMember(const std::string& name, const rapidjson::Value& value) {
    if (name == "image") {
        return readText(value, _image);
    }
    return Control::applyResourceMember(name, value);
}

void ImageView::describeOwn(rapidjson::Value& out, Allocator& allocator) const {
    Control::describeOwn(out, allocator);
    addText(out, "image", _image, allocator);
    // The scaling name can be referenced without a copy because scalingName() returns string
    // literals.
    out.AddMember("scaling", rapidjson::StringRef(scalingName(_scaling)), allocator);
    if (_tint) {
        rapidjson::Value tint(rapidjson::kObjectType);
        addText(tint, "name", _tint->name, allocator);
        tint.AddMember("red", _tint->red, allocator);
        tint.AddMember("green", _tint->green, allocator);
        tint.AddMember("blue", _tint->blue, allocator);
        tint.AddMember("alpha", _tint->alpha, allocator);
        out.AddMember("tint", tint, allocator);
    }
}

bool StackView::applyResourceMember(const std::string& name, const rapidjson::Value& value) {
    if (name == "vertical") {
        return readBool(value, _vertical);
    }
    return View::applyResourceMember(name, value);
}

void StackView::describeOwn(rapidjson::Value& out, Allocator& allocator) const {
    out.AddMember("vertical", _vertical, allocator);
}

void PlayerView::describeOwn(rapidjson::Value& out, Allocator& allocator) const {
    // Without a player the "player" member is left out, not written as null.
    if (!_player) {
        return;
    }
    rapidjson::Value player(rapidjson::kObjectType);
    addText(player, "item", _player->itemPath(), allocator);
    player.AddMember("playing", _player->isPlaying(), allocator);
    player.AddMember("atEnd", _player->isAtEnd(), allocator);
    rapidjson::Value calls(rapidjson::kArrayType);
    for (const auto& call : _player->calls()) {
        calls.PushBack(text(call, allocator), allocator);
    }
    player.AddMember("calls", calls, allocator);
    out.AddMember("player", player, allocator);
}

}  // namespace macos
