#pragma once

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRAudioDecoding.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <memory>

inline constexpr char KMRAudioExporterErrorDomain[] = KMR_AUDIO_ENGINE_IDENTIFIER("AudioExporter");

enum class KMRAudioExporterErrorCode : std::int64_t {
    fileFormatNotSupported = 0,
};

// Writes a decoder's audio into a new PCM file through the platform's audio-file writer, which
// picks the file type from the target's path extension; the samples keep the decoder's own sample
// format, rate and channels. When the export fails after the file was made (closing it included),
// the partial file goes to the Trash.
class KMRAudioExporter {
public:
    KMRAudioExporter() = delete;

    // Exports the file through the decoder chosen for it by content.
    static bool exportFromURL(const foundation::URL &sourceURL, const foundation::URL &targetURL,
                              foundation::NSErrorPtr *error = nullptr);
    // Opens the decoder unless it is open, and leaves it open (at the end of its stream after a
    // successful export).
    static bool exportFromDecoder(const std::shared_ptr<KMRPCMDecoding> &decoder, const foundation::URL &targetURL,
                                  foundation::NSErrorPtr *error = nullptr);
};
