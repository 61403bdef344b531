#pragma once

#include "zqxmedialib/MediaClientLib.h"

#include <functional>

namespace common {

// Where the remote control gets its media library object: from the media
// library itself, or from the replacement a test installs.
class MediaLibCreator {
public:
    using Creator = std::function<zqxmedialib::IMediaClientLib*(const zqxmedialib::LibFeatures& features)>;

    // Empty unless a test installs one; then it makes every library object.
    static Creator alternativeCreator;

    // A new library object, owned by the caller and freed with its Release.
    static zqxmedialib::IMediaClientLib* createMediaClientLib(const zqxmedialib::LibFeatures& features);
};

}  // namespace common
