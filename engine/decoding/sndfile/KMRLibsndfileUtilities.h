#pragma once

#include "platform/coreaudio/AudioStreamBasicDescription.h"

// Describes a libsndfile format code (major format | subtype) in a stream description: writes the
// format ID, format flags and bits per channel that the subtype determines, and only those; every
// other field, and every field a subtype says nothing about, keeps what the caller put there.
// asbd must not be null.
void FillASBDWithSndfileFormat(AudioStreamBasicDescription *asbd, int format);
