#pragma once

#include "engine/KMRAudioEngine.h"
#include "engine/encoding/KMRAlbumReplayGain.h"
#include "engine/encoding/KMRReplayGain.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr char KMRReplayGainAnalyzerErrorDomain[] = KMR_AUDIO_ENGINE_IDENTIFIER("ReplayGainAnalyzer");

enum class KMRReplayGainAnalyzerErrorCode : std::int64_t {
    fileFormatNotSupported = 0,
    insufficientSamples = 1,
};

// ReplayGain from EBU R128 integrated loudness: the gain that brings a file, or an album of files,
// to -18 LUFS, and the sample peak. Files are decoded with the engine's decoders and measured in
// 32-bit float; the files of an album are measured in parallel and its loudness is integrated over
// the blocks of all of them. Stateless: any number of analyses may run at once.
class KMRReplayGainAnalyzer {
public:
    // The ReplayGain reference loudness, in LUFS.
    static constexpr float kReferenceLoudness = -18.0f;

    // Measures one file on the calling thread. A file with less than one 0.4 s block of audio, or
    // whose every block is below the -70 LUFS gate (silence), fails with insufficientSamples.
    std::shared_ptr<KMRReplayGain> analyzeTrack(const foundation::URL &url,
                                                foundation::NSErrorPtr *error = nullptr) const;
    // Measures the files in parallel and returns once all are done. A file that cannot be decoded,
    // or is too short, fails the album; a silent file only gets no entry of its own. The album peak
    // is the largest file peak.
    std::shared_ptr<KMRAlbumReplayGain> analyzeAlbum(const std::vector<foundation::URL> &urls,
                                                     foundation::NSErrorPtr *error = nullptr) const;

    // The same, each with a new analyzer.
    static std::shared_ptr<KMRReplayGain> analyzeTrackWithNewAnalyzer(const foundation::URL &url,
                                                                      foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAlbumReplayGain> analyzeAlbumWithNewAnalyzer(const std::vector<foundation::URL> &urls,
                                                                           foundation::NSErrorPtr *error = nullptr);
};
