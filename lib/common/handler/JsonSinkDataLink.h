#pragma once

#include "common/logging/IJsonSinkLink.h"

#include <memory>
#include <string>

namespace common::handler {

// The JSON sink's link over a data link of inter-process messaging.
std::unique_ptr<IJsonSinkLink> createJsonSinkLink(const std::string& installationId, const std::string& name);

}  // namespace common::handler
