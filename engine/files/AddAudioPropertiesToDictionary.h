#pragma once

#include "platform/foundation/Value.h"

#include <taglib/audioproperties.h>

namespace kmr {

// Adds TagLib's audio properties to a properties dictionary: "Duration" (seconds, a double),
// "Channel Count", "Sample Rate" and "Bitrate" (kbit/s), each only when TagLib's value is not 0, so
// that an earlier value under the key stays.
void addAudioPropertiesToDictionary(const TagLib::AudioProperties *properties, foundation::Dictionary *dictionary);

} // namespace kmr
