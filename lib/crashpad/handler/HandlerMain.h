#pragma once

namespace crashpad::handler {

// The crashpad_handler program (command line: client/HandlerOptions.h).
// Uploads what is pending, then, when it serves a client process, waits for
// that process to end and uploads what it left. Exit code 0, 1 when the
// database cannot be opened, 2 for a malformed command line.
int handlerMain(int argc, char** argv);

}  // namespace crashpad::handler
