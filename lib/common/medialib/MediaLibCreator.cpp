/*
 * Asks alternativeCreator for a library object while it holds a callable, and the media library's
 * own factory otherwise.
 */
#include "common/medialib/MediaLibCreator.h"

namespace common {

MediaLibCreator::Creator MediaLibCreator::alternativeCreator;

zqxmedialib::IMediaClientLib* MediaLibCreator::createMediaClientLib(const zqxmedialib::LibFeatures& features) {
    if (alternativeCreator) {
        return alternativeCreator(features);
    }
    return zqxmedialib::IMediaClientLib::CreateMediaClientLib(features);
}

}  // namespace common
