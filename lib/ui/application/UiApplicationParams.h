/*
 * Answers questions about the user interface's settings from the common parameters. It holds only
 * a reference, so they must outlive it.
 */
#pragma once

#include "ui/application/IUiApplicationParams.h"

namespace common {
class IParams;
}  // namespace common

namespace quillon::ui {

class UiApplicationParams final : public IUiApplicationParams {
public:
    explicit UiApplicationParams(const common::IParams& params) : _params(params) {}

    std::string getTitle() const override;

private:
    const common::IParams& _params;
};

}  // namespace quillon::ui
