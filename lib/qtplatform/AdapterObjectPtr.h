#pragma once

#include <functional>
#include <memory>

// The owning pointer the platform adapter's factories return. Its deleter is
// the adapter's: it resets the object's handlers on the calling thread and has
// the object deleted on the adapter's Qt thread, or at once where it is
// released once the platform has stopped.
template <typename Interface>
using AdapterObjectPtr = std::unique_ptr<Interface, std::function<void(Interface*)>>;
