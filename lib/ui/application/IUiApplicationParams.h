#pragma once

#include <string>

namespace quillon::ui {

// The attended user interface's parameters as its windows need them.
class IUiApplicationParams {
public:
    virtual ~IUiApplicationParams() = default;
    // "Title", "Solvane Remote Support" when absent.
    virtual std::string getTitle() const = 0;
};

}  // namespace quillon::ui
