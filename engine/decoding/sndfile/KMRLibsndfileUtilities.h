#pragma once

#include "platform/coreaudio/AudioStreamBasicDescription.h"
#include "platform/log/Logger.h"

#include <sndfile.h>

#include <set>
#include <string>
#include <vector>

// Describes a libsndfile format code (major format | subtype) in a stream description: writes the
// format ID, format flags and bits per channel that the subtype determines, and only those; every
// other field, and every field a subtype says nothing about, keeps what the caller put there.
// asbd must not be null.
void FillASBDWithSndfileFormat(AudioStreamBasicDescription *asbd, int format);

// libsndfile's major formats, in its own order (SFC_GET_FORMAT_MAJOR_COUNT, then SFC_GET_FORMAT_MAJOR
// for each index); an index libsndfile cannot describe is skipped with a debug message in the log.
std::vector<SF_FORMAT_INFO> SndfileMajorFormats(const oslog::Logger &log);

// The extensions of libsndfile's major formats.
std::set<std::string> SndfileMajorFormatExtensions(const oslog::Logger &log);
