#pragma once

#include "hardware/AudioObject.h"

namespace halvoria {

// A plug-in: the driver that owns devices, boxes and clock devices (class 'aplg').
class AudioPlugIn : public AudioObject {
public:
    using AudioObject::AudioObject;

    // An AudioPlugIn or, for class 'trpm', an AudioTransportManager; another class is logged at debug
    // level and gives a plain plug-in. Fails when the class cannot be read. The id must be 2 or more.
    static std::shared_ptr<AudioPlugIn> make(AudioObjectID objectID);
};

} // namespace halvoria
