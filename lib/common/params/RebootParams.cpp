/*
 * Maps each accessor to one lookup or store under a fixed key in the parameters it was given, with
 * false or an empty text as the fallback for a key without a value.
 */
#include "common/params/RebootParams.h"

#include "common/params/IParams.h"

namespace common {

RebootParams::RebootParams(IParams& params) : _params(params) {}

bool RebootParams::isRebooted() const { return _params.getValueAs<bool>("Rebooted", false); }

void RebootParams::setRebooted(bool rebooted) { _params.setValueAs<bool>("Rebooted", rebooted); }

std::string RebootParams::getInstallationId() const { return _params.getValue("InstallationId", ""); }

std::string RebootParams::getChatUrl() const { return _params.getValue("ChatUrl", ""); }

std::string RebootParams::getPINCode() const { return _params.getValue("PinCode", ""); }

}  // namespace common
