/*
 * Copies TagLib's length, channel count, sample rate and bitrate into a properties dictionary,
 * skipping each that is 0 and replacing any value already under its key.
 */
#include "engine/files/AddAudioPropertiesToDictionary.h"

#include "engine/files/KMRAudioProperties.h"
#include "engine/files/taglib/PreciseLength.h"
#include "platform/foundation/Assertion.h"

namespace kmr {

void addAudioPropertiesToDictionary(const TagLib::AudioProperties *properties, foundation::Dictionary *dictionary) {
    NSAssert(properties != nullptr, "properties != nil");
    NSAssert(dictionary != nullptr, "dictionary != nil");
    const auto *precise = dynamic_cast<const tl::PreciseLength *>(properties);
    // When the properties also derive from PreciseLength, that class's millisecond length is used;
    // a zero length is skipped, and 1500 ms is stored as 1.5 seconds.
    if (const int milliseconds = precise ? precise->lengthInMilliseconds() : properties->lengthInMilliseconds())
        dictionary->insert_or_assign(KMRAudioPropertiesKeyDuration, milliseconds / 1000.0);
    if (const int channels = properties->channels())
        dictionary->insert_or_assign(KMRAudioPropertiesKeyChannelCount, channels);
    if (const int sampleRate = properties->sampleRate())
        dictionary->insert_or_assign(KMRAudioPropertiesKeySampleRate, sampleRate);
    if (const int bitrate = properties->bitrate())
        dictionary->insert_or_assign(KMRAudioPropertiesKeyBitrate, bitrate);
}

} // namespace kmr
