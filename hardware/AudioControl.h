#pragma once

#include "hardware/AudioObject.h"

namespace halvoria {

// A control of a device or clock device: one setting of it (class 'actl').
class AudioControl : public AudioObject {
public:
    using AudioObject::AudioObject;

    // The most specific control class for the base class given and the class read (which is read first,
    // whatever the base class): base class 'actl' picks by the class ('togl', 'levl', 'slct', 'sldr',
    // 'span'); 'togl', 'levl' and 'slct' go to the factory of that kind; anything unknown is logged at debug
    // level and gives a plain AudioControl. The id must be 2 or more.
    static std::shared_ptr<AudioControl> make(AudioObjectID objectID, AudioClassID baseClass);
};

} // namespace halvoria
