#pragma once

#include "common/logging/IJsonSinkLink.h"

#include <memory>
#include <string>

namespace common::handler {

// The JSON sink's link over a data link of inter-process messaging.
std::unique_ptr<IJsonSinkLink> createJsonSinkLink(const std::string& installationId, const std::string& name);

// The JSON sink's client: sends the records from the data link `name` of
// the installation to its link "jsonsink".
std::shared_ptr<ILoggerSink> createJsonSinkClient(const std::string& installationId, const std::string& name);

}  // namespace common::handler
