#pragma once

#include "platform/audiotoolbox/AudioFile.h"
#include "platform/log/Logger.h"

#include <set>
#include <string>

namespace kmr::coreaudio {

// The status as "%d '%{public}.4s'" writes it: its value, then its four bytes as characters, most
// significant first, unprintable bytes as '?'.
std::string statusCharacters(OSStatus status);

// Logs "<call> failed: <status> '<characters>'" at error level.
void logStatus(const oslog::Logger &log, const std::string &call, OSStatus status);

// The union of one string list (kAudioFileGlobalInfo_ExtensionsForType or _MIMETypesForType) over
// the file types of a list of them (kAudioFileGlobalInfo_ReadableTypes or _WritableTypes), exactly as
// the audio-file services give them. A failing query is logged under its name ("AudioFileGetGlobalInfo
// (kAudioFileGlobalInfo_WritableTypes)"): the list's leaves the set empty, a type's skips that type.
std::set<std::string> fileTypeStrings(const oslog::Logger &log, AudioFilePropertyID typesProperty,
                                      const char *typesName, AudioFilePropertyID stringsProperty,
                                      const char *stringsName);

} // namespace kmr::coreaudio
