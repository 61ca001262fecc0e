/*
 * Opens an audio file through the engine, turning the engine's out-parameter error into a thrown
 * NSErrorException, so callers get either a file or an exception.
 */
#include "library/LXOpenAudioFile.h"

#include "engine/files/KMRAudioFile.h"

#include "platform/foundation/NSError.h"

std::shared_ptr<KMRAudioFile> openAudioFile(const foundation::URL &url) {
    foundation::NSErrorPtr error;
    std::shared_ptr<KMRAudioFile> audioFile = KMRAudioFile::audioFileWithURL(url, &error);
    if (!audioFile) {
        throw foundation::NSErrorException(std::move(error));
    }
    return audioFile;
}
