#include "inputlib/keyboard/ZQXKbHost.h"

std::unique_ptr<IZQXKbHost> IZQXKbHost::Create() { return nullptr; }
