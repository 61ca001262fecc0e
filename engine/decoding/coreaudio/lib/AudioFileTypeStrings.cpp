/*
 * Turns platform status codes into readable text, logs failed calls with that text, and collects
 * the audio-file services' per-type strings into one set.
 */
#include "engine/decoding/coreaudio/lib/AudioFileTypeStrings.h"

#include <vector>

namespace kmr::coreaudio {

std::string statusCharacters(OSStatus status) {
    const auto value = static_cast<std::uint32_t>(status);
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(value >> (24 - 8 * i));
        text[std::size_t(i)] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return text;
}

void logStatus(const oslog::Logger &log, const std::string &call, OSStatus status) {
    log.error(call + " failed: %d '%{public}.4s'", static_cast<int>(status), statusCharacters(status));
}

std::set<std::string> fileTypeStrings(const oslog::Logger &log, AudioFilePropertyID typesProperty,
                                      const char *typesName, AudioFilePropertyID stringsProperty,
                                      const char *stringsName) {
    std::set<std::string> strings;
    UInt32 size = 0;
    // The byte size of the type list is asked for first so that the vector can be sized to hold
    // it.
    OSStatus status = AudioFileGetGlobalInfoSize(typesProperty, 0, nullptr, &size);
    if (status != noErr) {
        logStatus(log, std::string("AudioFileGetGlobalInfoSize (") + typesName + ")", status);
        return strings;
    }
    std::vector<AudioFileTypeID> types(size / sizeof(AudioFileTypeID));
    status = AudioFileGetGlobalInfo(typesProperty, 0, nullptr, &size, types.data());
    if (status != noErr) {
        logStatus(log, std::string("AudioFileGetGlobalInfo (") + typesName + ")", status);
        return strings;
    }
    // Trims the list to the byte count the second call reported, in case it filled fewer entries
    // than the size query allowed for.
    types.resize(size / sizeof(AudioFileTypeID));
    for (AudioFileTypeID type : types) {
        std::vector<std::string> list;
        UInt32 listSize = sizeof list;
        status = AudioFileGetGlobalInfo(stringsProperty, sizeof type, &type, &listSize, &list);
        if (status != noErr) {
            logStatus(log, std::string("AudioFileGetGlobalInfo (") + stringsName + ")", status);
            continue;
        }
        // The set merges duplicates, so a string shared by several types appears once.
        strings.insert(list.begin(), list.end());
    }
    return strings;
}

} // namespace kmr::coreaudio
