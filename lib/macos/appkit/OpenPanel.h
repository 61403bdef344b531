#pragma once

#include "macos/appkit/View.h"
#include "macos/appkit/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace macos {

// The panel in which the user chooses a file (NSOpenPanel), run modally:
// answered by the application's modal responder when there is one, else by
// the user. Its window, "openPanel", holds the field "path" and the buttons
// "open" (which chooses the path typed into the field: kModalResponseOK)
// and "cancel" (kModalResponseCancel), so the control socket chooses a file
// with "setValue" and "click". Main thread only.
class OpenPanel : public std::enable_shared_from_this<OpenPanel> {
public:
    static std::shared_ptr<OpenPanel> openPanel();
    OpenPanel(const OpenPanel&) = delete;
    OpenPanel& operator=(const OpenPanel&) = delete;

    const std::string& title() const { return _window.title(); }
    void setTitle(const std::string& title) { _window.setTitle(title); }
    bool showsResizeIndicator() const { return _showsResizeIndicator; }
    void setShowsResizeIndicator(bool shows) { _showsResizeIndicator = shows; }
    bool showsHiddenFiles() const { return _showsHiddenFiles; }
    void setShowsHiddenFiles(bool shows) { _showsHiddenFiles = shows; }
    bool canChooseFiles() const { return _canChooseFiles; }
    void setCanChooseFiles(bool can) { _canChooseFiles = can; }
    bool canChooseDirectories() const { return _canChooseDirectories; }
    void setCanChooseDirectories(bool can) { _canChooseDirectories = can; }
    bool allowsMultipleSelection() const { return _allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { _allowsMultipleSelection = allows; }

    // The chosen files' paths, after an answer of kModalResponseOK.
    const std::vector<std::string>& URLs() const { return _urls; }
    // The choice the user made (the modal responder makes it).
    void setURLs(std::vector<std::string> urls) { _urls = std::move(urls); }

    ModalResponse runModal();
    Window& window() { return _window; }

private:
    OpenPanel();

    Window _window{"openPanel"};
    std::shared_ptr<TextField> _path;
    bool _showsResizeIndicator = true;
    bool _showsHiddenFiles = false;
    bool _canChooseFiles = true;
    bool _canChooseDirectories = false;
    bool _allowsMultipleSelection = false;
    std::vector<std::string> _urls;
};

}  // namespace macos
