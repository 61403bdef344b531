#pragma once

#include <functional>
#include <memory>

// The owning pointer the platform adapter's factories return. Its deleter is
// the adapter's: it resets the object's handlers on the calling thread and has
// the object deleted on the adapter's Qt thread. Every adapter object must be
// released while the platform that made it still runs.
template <typename Interface>
using AdapterObjectPtr = std::unique_ptr<Interface, std::function<void(Interface*)>>;
