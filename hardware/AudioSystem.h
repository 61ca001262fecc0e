#pragma once

#include "hardware/AudioObject.h"

namespace halvoria {

// The root object of the hardware interface (id 1): the process-wide settings and the lists of devices,
// plug-ins and other objects.
class AudioSystem : public AudioObject {
public:
    using AudioObject::AudioObject;

    // The one system object, made on first use and kept for the life of the process.
    static const std::shared_ptr<AudioSystem> &instance();
};

} // namespace halvoria
