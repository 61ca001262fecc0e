#pragma once

#include "platform/foundation/URL.h"

#include <memory>

class KMRAudioFile;

// The audio file at the URL, of the registered class that fits its content, with its properties and
// metadata read. Throws foundation::NSErrorException with the engine's error when the file cannot be
// opened or read. Any thread.
std::shared_ptr<KMRAudioFile> openAudioFile(const foundation::URL &url);
