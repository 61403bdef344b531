#pragma once

#include <string>

namespace quillon::unattended {

// What the user does in the agent's user interface, as the provider reports
// it. Main thread only.
class IViewDelegate {
public:
    virtual ~IViewDelegate() = default;

    virtual void onViewStoreAutologonCredentials(const std::wstring& username, const std::wstring& password) = 0;
    virtual void onViewRevokeAutologonCredentials() = 0;
    // The PIN code the user typed, UTF-8.
    virtual void onViewJoinSession(const std::string& pinCode) = 0;
    virtual void onViewUninstall() = 0;
    virtual void onViewAbout() = 0;
    virtual void onQuitRequest() = 0;
};

}  // namespace quillon::unattended
