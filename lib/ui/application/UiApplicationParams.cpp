/*
 * Looks the title up under "Title", with a built-in text as fallback.
 */
#include "ui/application/UiApplicationParams.h"

#include "common/params/IParams.h"

namespace quillon::ui {

std::string UiApplicationParams::getTitle() const { return _params.getValue("Title", "Solvane Remote Support"); }

}  // namespace quillon::ui
