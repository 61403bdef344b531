#pragma once

#include "common/logging/ILogger.h"
#include "inputlib/ZQXLogger.h"

#include <memory>

namespace rc {

// Forwards every in-house line into the program's logging under the name
// "ScreenServer", without its CR LF, at the program level of the line's
// in-house level. It copies what it needs during the call and keeps no
// entry.
class LogWriter : public CZQXLogWriter {
public:
    LogWriter();
    ~LogWriter() override;

    void Registered() override;
    bool Unregistered() override;
    bool AddEntry(CZQXLogEntry* entry) override;
    void Flush() override;
    bool FlushFinished() override;
    std::uint32_t RequiredFormat() override;

private:
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace rc
