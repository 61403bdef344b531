/*
 * Fills the permission window and keeps it in step with the requester's answers. connectResource()
 * binds the outlets and button actions; windowDidLoad() then writes the texts, drops the rows the
 * requester does not list, paints the current statuses and starts the checking. From there a
 * status change arrives through the notifier callback, repaints its row and, when nothing is
 * missing any more, pauses the video and closes the window. The video loop runs beside this: its
 * end notification seeks back to the start. The notifier and the end-of-video callback both
 * capture this, so the destructor detaches both.
 */
#include "unattended/sharedui/XJPermissionWindowController.h"

#include "macos/BundleResources.h"
#include "macos/SystemVersion.h"
#include "macos/UrlOpener.h"
#include "macos/UserDefaults.h"
#include "macos/VideoPlayer.h"

#include <chrono>
#include <vector>

namespace quillon::unattended {

// Each text is looked up once and kept as a string, so the window needs neither the catalogue nor
// the lookup function afterwards.
PermissionWindowTexts PermissionWindowTexts::fromCatalogue(const std::function<std::string(int id)>& text) {
    PermissionWindowTexts texts;
    texts.accessibilityPermissionText = text(100);
    texts.bothPermissionText = text(49);
    texts.permissionWindowLabelText = text(99);
    texts.permissonRequestTitleText = text(56);
    texts.screenRecordingTitleText = text(106);
    texts.screenRecordingLabelText = text(47);
    texts.screenRecordingButtonText = text(62);
    texts.accessibilityTitleText = text(110);
    texts.accessibilityLabelText = text(35);
    texts.acessibilityButtonText = text(12);
    return texts;
}

namespace {

// The part after the question mark selects the section within the privacy settings; without it the
// user would have to find the right list alone.
constexpr const char* kAccessibilityLink =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
constexpr const char* kScreenRecordingLink =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

// The rows the window knows, in their order.
constexpr XJPermissionWindowController::PermissionType kKnownRows[] = {
    XJPermissionWindowController::PermissionType::ScreenRecording,
    XJPermissionWindowController::PermissionType::Accessibility,
};

// Outlets are weak because the view hierarchy owns the controls. One that is unconnected or
// already gone fails to lock, and the text is dropped silently.
void setText(const std::weak_ptr<macos::TextField>& outlet, const std::string& text) {
    if (auto field = outlet.lock()) {
        field->setStringValue(text);
    }
}

void setTitleAndFit(const std::weak_ptr<macos::Button>& outlet, const std::string& title) {
    // The title goes in before the fit, since the button is sized from the title it holds at that
    // moment.
    if (auto button = outlet.lock()) {
        button->setTitle(title);
        button->sizeToFit();
    }
}

// The system sets this key only for the dark appearance, so an absent value is turned into an
// empty string and counts as light.
bool darkAppearance() {
    return macos::userDefaultString("AppleInterfaceStyle").value_or(std::string()) == "Dark";
}

}  // namespace

XJPermissionWindowController::XJPermissionWindowController(
    const std::string& windowNibName, std::unique_ptr<common::IPermissionRequester> permissionRequester,
    PermissionWindowTexts texts)
    : macos::WindowController(windowNibName),
      _permissionRequester(std::move(permissionRequester)),
      _texts(std::move(texts)) {}

XJPermissionWindowController::~XJPermissionWindowController() {
    // Zero means initEndlessVideoPlayer() never registered, because there was no window load or no
    // video item. A registration left behind would call into a destroyed window.
    if (_playerEndObserver != 0) {
        macos::defaultNotificationCenter().removeObserver(_playerEndObserver);
    }
    // Its notifier refers to this window: it goes while everything the
    // notifier touches is still there.
    _permissionRequester.reset();
}

// The names are the keys by which the window's resource finds its members and actions, so a rename
// has to be made on both sides.
void XJPermissionWindowController::connectResource(macos::ResourceConnections& connections) {
    connections.outlet("playerView", _playerView);
    connections.outlet("screenRecordingView", _screenRecordingView);
    connections.outlet("accessibilityView", _accessibilityView);
    connections.outlet("screenRecordingStatus", _screenRecordingStatus);
    connections.outlet("accessibilityStatus", _accessibilityStatus);
    connections.outlet("screenRecordingButton", _screenRecordingButton);
    connections.outlet("accessibilityButton", _accessibilityButton);
    connections.outlet("textOfVideoPlayer", _textOfVideoPlayer);
    connections.outlet("textOfPermissionRequestTop", _textOfPermissionRequestTop);
    connections.outlet("textOfScreenRecordingTitle", _textOfScreenRecordingTitle);
    connections.outlet("textOfScreenRecordingDescription", _textOfScreenRecordingDescription);
    connections.outlet("textOfAccessibilityTitle", _textOfAccessibilityTitle);
    connections.outlet("textOfAccessibilityDescription", _textOfAccessibilityDescription);
    connections.action("openAccessibility:", [this](macos::Control&) { openAccessibility(); });
    connections.action("openScreenRecording:", [this](macos::Control&) { openScreenRecording(); });
}

void XJPermissionWindowController::windowDidLoad() {
    // The order matters. showTexts() writes the caption for both permissions, which the next step
    // may replace, so it comes first. The notifier is connected and the player made before
    // checking starts, so that an early status change is not missed and finds a player to pause.
    showTexts();
    syncUiWithRequiredPermissions();
    initPermissionViews();
    connectCallbacksForPermissionStatusChanges();
    initEndlessVideoPlayer();
    _permissionRequester->startCheckingPermissions();
}

void XJPermissionWindowController::openAccessibility() {
    macos::urlOpener().openURL(kAccessibilityLink);
}

void XJPermissionWindowController::openScreenRecording() {
    macos::urlOpener().openURL(kScreenRecordingLink);
}

void XJPermissionWindowController::showTexts() {
    window()->setTitle(_texts.permissionWindowLabelText);
    setText(_textOfPermissionRequestTop, _texts.permissonRequestTitleText);
    setText(_textOfScreenRecordingTitle, _texts.screenRecordingTitleText);
    setText(_textOfScreenRecordingDescription, _texts.screenRecordingLabelText);
    setTitleAndFit(_screenRecordingButton, _texts.screenRecordingButtonText);
    setText(_textOfAccessibilityTitle, _texts.accessibilityTitleText);
    setText(_textOfAccessibilityDescription, _texts.accessibilityLabelText);
    setTitleAndFit(_accessibilityButton, _texts.acessibilityButtonText);
    setText(_textOfVideoPlayer, _texts.bothPermissionText);
}

// Removes the row of each known permission the requester does not list. With only accessibility
// listed, the screen recording row goes and the caption changes to the accessibility text; with an
// empty list both rows go and the caption stays as showTexts() left it.
void XJPermissionWindowController::syncUiWithRequiredPermissions() {
    const std::vector<common::IPermissionRequester::Permission> permissions = _permissionRequester->getPermissions();
    for (const PermissionType row : kKnownRows) {
        bool listed = false;
        for (const auto& permission : permissions) {
            listed = listed || permission.type == row;
        }
        if (!listed) {
            if (auto view = getSubViewOfPermission(row)) {
                view->removeFromSuperview();
            }
        }
    }
    // The size is tested first, because front() on an empty vector is undefined.
    if (permissions.size() == 1 && permissions.front().type == PermissionType::Accessibility) {
        setText(_textOfVideoPlayer, _texts.accessibilityPermissionText);
    }
}

std::shared_ptr<macos::View> XJPermissionWindowController::getSubViewOfPermission(PermissionType type) const {
    switch (type) {
        case PermissionType::Accessibility: return _accessibilityView.lock();
        case PermissionType::ScreenRecording: return _screenRecordingView.lock();
    }
    // Reached only for a value outside the two enumerators; callers treat it like a view that is
    // gone.
    return nullptr;
}

// Paints the state at load time, before the first notifier call. A status other than Granted shows
// as not granted.
void XJPermissionWindowController::initPermissionViews() {
    for (const auto& permission : _permissionRequester->getPermissions()) {
        updatePermissionView(permission.type,
                             permission.status == common::IPermissionRequester::PermissionStatus::Granted);
    }
}

// The locked pointers keep the controls alive for the length of the call. Where a control no
// longer exists its pointer stays null and that half of the update is skipped. The button is shown
// again if a permission is reported as not granted later.
void XJPermissionWindowController::updatePermissionView(PermissionType type, bool granted) {
    std::shared_ptr<macos::ImageView> status;
    std::shared_ptr<macos::Button> button;
    switch (type) {
        case PermissionType::Accessibility:
            status = _accessibilityStatus.lock();
            button = _accessibilityButton.lock();
            break;
        case PermissionType::ScreenRecording:
            status = _screenRecordingStatus.lock();
            button = _screenRecordingButton.lock();
            break;
    }
    updatePermissionStatusIcon(status.get(), granted);
    if (button) {
        button->setHidden(granted);
    }
}

void XJPermissionWindowController::updatePermissionStatusIcon(macos::ImageView* imageView, bool granted) {
    if (imageView == nullptr) {
        return;
    }
    const bool dark = darkAppearance();
    // Granted is blue in light appearance and white in dark; not granted is black in light and
    // system grey in dark. The appearance is read at each update, so a switch made while the
    // window is open shows only with the row's next update.
    const macos::Color tint = granted ? (dark ? macos::Color::white() : macos::Color::calibrated(0, 0, 1, 1))
                                      : (dark ? macos::Color::systemGray() : macos::Color::calibrated(0, 0, 0, 1));
    // Image views take a tint from 10.14 on.
    if (macos::systemVersion() >= macos::SystemVersion{10, 14, 0}) {
        imageView->setContentTintColor(tint);
    }
    imageView->setImage(granted ? "Tick" : "Cross");
    imageView->setImageScaling(macos::ImageView::Scaling::ProportionallyUpOrDown);
}

void XJPermissionWindowController::connectCallbacksForPermissionStatusChanges() {
    // The row is repainted before the overall check, so the last tick is set before the window
    // closes. The check asks the requester about the whole set: with two permissions listed,
    // granting the first only updates its row. The captured this stays valid because the
    // destructor drops the requester while the window's members still exist.
    _permissionRequester->setUiNotifierCallbacksForPermissions([this](PermissionType type, bool granted) {
        updatePermissionView(type, granted);
        if (_permissionRequester->areAllPermissionsGranted()) {
            if (_player) {
                _player->pause();
            }
            close();
        }
    });
}

void XJPermissionWindowController::initEndlessVideoPlayer() {
    _player = macos::IVideoPlayer::create(macos::pathForResource("qlnpermissionVid", "mp4"));
    // With no action at the end the player neither pauses nor moves on, so the seek in
    // playerItemDidReachEnd() is enough to keep the loop going without another play().
    _player->setActionAtItemEnd(macos::IVideoPlayer::ActionAtItemEnd::None);
    // Without its item (the video is not in the bundle) there is no end to
    // hear of; an observer without an object would hear every player's.
    if (const void* item = _player->currentItem()) {
        _playerEndObserver = macos::defaultNotificationCenter().addObserver(
            macos::kPlayerItemDidPlayToEndTimeNotification, item,
            [this](const macos::Notification& notification) { playerItemDidReachEnd(notification); });
    }
    if (auto view = _playerView.lock()) {
        view->setPlayer(_player);
    }
    _player->play();
}

void XJPermissionWindowController::playerItemDidReachEnd(const macos::Notification& /*notification*/) {
    _player->seekToTime(std::chrono::milliseconds(0));
}

}  // namespace quillon::unattended
