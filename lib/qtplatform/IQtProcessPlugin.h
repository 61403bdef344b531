#pragma once

#include "qtplatform/AdapterObjectPtr.h"
#include "qtplatform/IProcess.h"

#include <string>
#include <vector>

// The adapter's child-process facility.
class IQtProcessPlugin {
public:
    virtual ~IQtProcessPlugin() = default;

    // Nothing is started yet. An empty working directory is the folder of the
    // running executable.
    virtual AdapterObjectPtr<IProcess> createProcessController(IProcess::ProcessType type, const std::wstring& program,
                                                               const std::wstring& workingDirectory,
                                                               const std::vector<std::wstring>& arguments) const = 0;
};
