#pragma once

#include "common/params/IParams.h"

#include <memory>

namespace common {

// A parameter source built from other sources stacked by priority.
class IParamsLayer : public IParams {
public:
    // Takes the layer; a higher priority is read first.
    virtual void addLayer(std::unique_ptr<IParams> layer, int priority) = 0;
};

}  // namespace common
