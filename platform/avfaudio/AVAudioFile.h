#pragma once

#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"
#include "platform/avfaudio/AVAudioTypes.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <vector>

struct sf_private_tag;

namespace avfaudio {

// An audio file opened for writing PCM, through libsndfile. The file type follows the URL's path
// extension (any case): "wav" and "wave" WAVE (WAVE_FORMAT_EXTENSIBLE above two channels), "aif",
// "aiff" and "aifc" AIFF, "caf" CAF, "au" and "snd" Sun/NeXT audio, "w64" Wave64. The samples are
// stored as the settings (AVAudioSettings.h) describe them: linear PCM integers of the bit depth
// rounded up to 8, 16, 24 or 32 bits, or floats of 32 or 64 bits, in the container's byte order, at
// the settings' rate and channel count, with their channel layout where the container records one.
//
// Buffers are written in the processing format: the common format and interleaving given, at the
// file's rate and channels. Floating-point buffers are stored into integer files as value × 2^(n−1),
// rounded to nearest and clipped to n bits, so that integer audio passed through float comes back
// bit for bit. The header is brought up to date after every write; closing completes the file.
class AVAudioFile {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Creates or empties the file. Null with an error: in NSOSStatusErrorDomain
    // kAudioFileUnsupportedFileTypeError ('typ?') for another extension and
    // kAudioFileUnsupportedDataFormatError ('fmt?') for settings the type cannot store; in
    // NSPOSIXErrorDomain, with the URL, when the file cannot be created.
    static std::shared_ptr<AVAudioFile> initForWriting(const foundation::URL &fileURL,
                                                       const foundation::Dictionary &settings,
                                                       AVAudioCommonFormat commonFormat, bool interleaved,
                                                       foundation::NSErrorPtr *outError = nullptr);

    AVAudioFile(Passkey, foundation::URL url, std::shared_ptr<AVAudioFormat> fileFormat,
                std::shared_ptr<AVAudioFormat> processingFormat, sf_private_tag *file, int descriptor);
    ~AVAudioFile();
    AVAudioFile(const AVAudioFile &) = delete;
    AVAudioFile &operator=(const AVAudioFile &) = delete;

    const foundation::URL &url() const noexcept { return url_; }
    // The samples as stored.
    const std::shared_ptr<AVAudioFormat> &fileFormat() const noexcept { return fileFormat_; }
    const std::shared_ptr<AVAudioFormat> &processingFormat() const noexcept { return processingFormat_; }
    // The frames written.
    AVAudioFramePosition length() const noexcept { return length_; }
    bool isOpen() const noexcept { return file_ != nullptr; }

    // Appends the buffer's frames. The buffer must be of the processing format
    // (kAudioFileUnsupportedDataFormatError otherwise); a failing write or a closed file gives
    // kAudioFileUnspecifiedError ('wht?').
    bool writeFromBuffer(const AVAudioPCMBuffer &buffer, foundation::NSErrorPtr *outError = nullptr);
    // Completes the file and closes it, after which it holds everything written. Only then is a write
    // known to have reached the file: a network file system or a full quota may refuse what was
    // written at close(2). False when that fails, with a POSIX error with the URL, or when libsndfile
    // cannot complete the file, with kAudioFileUnspecifiedError; the file is closed either way. A
    // closed file answers true. The destructor closes a file still open and logs a failure.
    bool close(foundation::NSErrorPtr *outError = nullptr);

private:
    bool writeChunk(const AVAudioPCMBuffer &buffer, AVAudioFrameCount offset, AVAudioFrameCount frames);

    foundation::URL url_;
    std::shared_ptr<AVAudioFormat> fileFormat_;
    std::shared_ptr<AVAudioFormat> processingFormat_;
    sf_private_tag *file_;
    // The file's descriptor, which libsndfile leaves open, so that closing it is checked here.
    int descriptor_;
    AVAudioFramePosition length_ = 0;
    // Interleaved samples on their way to libsndfile; made once, with the file.
    std::vector<short> shortScratch_;
    std::vector<int> intScratch_;
    std::vector<float> floatScratch_;
    std::vector<double> doubleScratch_;
};

} // namespace avfaudio
