#pragma once

#include "platform/appkit/Image.h"

#include <QRectF>

#include <string>

namespace appkit {

// One layer of a dragged item's picture (NSDraggingImageComponent): its contents at its frame, in the
// item's coordinates.
struct DraggingImageComponent {
    std::string key;
    QRectF frame;
    Image contents;
};

// AppKit's component keys.
namespace DraggingImageComponentKey {
inline const std::string icon = "icon";
inline const std::string label = "label";
} // namespace DraggingImageComponentKey

} // namespace appkit
