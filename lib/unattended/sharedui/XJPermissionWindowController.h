#pragma once

#include "common/permissions/IPermissionRequester.h"
#include "macos/NotificationCenter.h"
#include "macos/appkit/WindowController.h"

#include <functional>
#include <memory>
#include <string>

namespace macos {
class IVideoPlayer;
}  // namespace macos

namespace quillon::unattended {

// The ten texts the permission window shows, already looked up in the
// message catalogue by its creator.
struct PermissionWindowTexts {
    std::string accessibilityPermissionText;  // the video's caption when only accessibility is required
    std::string bothPermissionText;           // the video's caption otherwise
    std::string permissionWindowLabelText;    // the window's title
    std::string permissonRequestTitleText;    // the heading
    std::string screenRecordingTitleText;
    std::string screenRecordingLabelText;
    std::string screenRecordingButtonText;
    std::string accessibilityTitleText;
    std::string accessibilityLabelText;
    std::string acessibilityButtonText;

    // The catalogue's texts for the window, both user interfaces' ids; `text`
    // looks one up by its id.
    static PermissionWindowTexts fromCatalogue(const std::function<std::string(int id)>& text);
};

// The window that asks the user for the privacy permissions remote control
// needs: one row per permission the requester lists (screen recording, then
// accessibility), each with a status icon and a button to the system
// preferences' section, above them an instruction video playing in an
// endless loop. It follows the requester's status changes and closes itself
// once every permission is granted. Main thread only.
class XJPermissionWindowController final : public macos::WindowController {
public:
    using PermissionType = common::IPermissionRequester::PermissionType;

    // The requester moves in (the caller's pointer is left empty) and goes
    // with the window controller; nothing is shown until showWindow().
    XJPermissionWindowController(const std::string& windowNibName,
                                 std::unique_ptr<common::IPermissionRequester> permissionRequester,
                                 PermissionWindowTexts texts);
    ~XJPermissionWindowController() override;

    // The rows' buttons: the matching section of the system preferences.
    void openAccessibility();
    void openScreenRecording();

protected:
    void connectResource(macos::ResourceConnections& connections) override;
    void windowDidLoad() override;

private:
    void showTexts();
    void syncUiWithRequiredPermissions();
    void initPermissionViews();
    void connectCallbacksForPermissionStatusChanges();
    void initEndlessVideoPlayer();
    void updatePermissionView(PermissionType type, bool granted);
    void updatePermissionStatusIcon(macos::ImageView* imageView, bool granted);
    std::shared_ptr<macos::View> getSubViewOfPermission(PermissionType type) const;
    void playerItemDidReachEnd(const macos::Notification& notification);

    std::unique_ptr<common::IPermissionRequester> _permissionRequester;
    PermissionWindowTexts _texts;

    std::weak_ptr<macos::PlayerView> _playerView;
    std::weak_ptr<macos::StackView> _screenRecordingView;
    std::weak_ptr<macos::StackView> _accessibilityView;
    std::weak_ptr<macos::ImageView> _screenRecordingStatus;
    std::weak_ptr<macos::ImageView> _accessibilityStatus;
    std::weak_ptr<macos::Button> _screenRecordingButton;
    std::weak_ptr<macos::Button> _accessibilityButton;
    std::weak_ptr<macos::TextField> _textOfVideoPlayer;
    std::weak_ptr<macos::TextField> _textOfPermissionRequestTop;
    std::weak_ptr<macos::TextField> _textOfScreenRecordingTitle;
    std::weak_ptr<macos::TextField> _textOfScreenRecordingDescription;
    std::weak_ptr<macos::TextField> _textOfAccessibilityTitle;
    std::weak_ptr<macos::TextField> _textOfAccessibilityDescription;

    std::shared_ptr<macos::IVideoPlayer> _player;
    macos::INotificationCenter::ObserverId _playerEndObserver = 0;
};

}  // namespace quillon::unattended
