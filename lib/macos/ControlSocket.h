#pragma once

#include <memory>
#include <string>

namespace macos {

// A process's control socket: lets a test post the system's notifications,
// act on the controls of the headless windows and read their models, while
// the process runs (the commands: ControlCommands.h). It exists only when
// the stand-in settings enable it ("controlSocket": true), for emulated
// machines and tests.
//
// The socket is a Unix stream socket "<folder>/<name>.control/socket" (the
// folder is the role's appdata): the folder is made with mode 0700 and the
// socket with 0600, and a peer that is not the process's own user is hung
// up on, since a command can answer any dialog. Each request is one line
// holding a JSON object; each answer one line too. Commands run one at a
// time on the main run loop, in the order they arrive, and so only while it
// runs. `tests/peers/control_socket.py` is a client.
class IControlSocket {
public:
    // Listens until the object goes; null when the settings do not enable
    // the socket or it cannot be set up (then `problem`, when given, says
    // why).
    static std::unique_ptr<IControlSocket> open(const std::string& folder, const std::string& name,
                                                std::string* problem = nullptr);

    virtual ~IControlSocket() = default;
    virtual const std::string& path() const = 0;
};

// The socket's path for the folder and name.
std::string controlSocketPath(const std::string& folder, const std::string& name);

void setControlSocketEnabled(bool enabled);
bool controlSocketEnabled();

}  // namespace macos
