/*
 * Writes linear-PCM audio files through libsndfile for the AVAudioFile class. initForWriting turns
 * the URL's extension into a container and the settings dictionary into rate, channels, stored
 * depth and optional layout. It checks that combination with libsndfile, opens the descriptor
 * itself and passes both to the constructor. The constructor sizes one interleaving scratch vector
 * to suit the processing and file formats. writeFromBuffer cuts each buffer into chunks of at most
 * kChunk frames, and writeChunk picks its conversion by which scratch vector is non-empty. close
 * ends libsndfile's handle first and the descriptor second.
 */
#include "platform/avfaudio/AVAudioFile.h"

#include "platform/audiotoolbox/AudioFile.h"
#include "platform/avfaudio/AVAudioFileTesting.h"
#include "platform/audiotoolbox/ChannelLayoutTable.h"
#include "platform/avfaudio/AVAudioSettings.h"
#include "platform/avfaudio/sndfile/SndfileChannelPosition.h"
#include "platform/log/Logger.h"

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace avfaudio {

namespace {

// Frames handed to libsndfile per call.
constexpr AVAudioFrameCount kChunk = 4096;

// Built on the first call and shared by every later one.
const oslog::Logger &Log() {
    static const oslog::Logger log("org.lyrafon.AudioEngine", "AVAudioFile");
    return log;
}

// The error number that the tests' seam has the next close(2) answer; 0 for none.
std::atomic<int> injectedCloseError{0};

// close(2), or what the tests' seam makes of it.
int CloseDescriptor(int descriptor) {
    const int result = ::close(descriptor);
    // The real close always runs first, so an injected failure still releases the descriptor;
    // exchange clears the injection, so it affects one close only.
    if (const int injected = injectedCloseError.exchange(0); injected != 0) {
        errno = injected;
        return -1;
    }
    return result;
}

// Always returns false, so callers can write "return Fail(...)"; a null outError only skips
// storing the error.
bool Fail(foundation::NSErrorPtr *outError, OSStatus status) {
    if (outError)
        *outError = foundation::NSError::make(foundation::NSOSStatusErrorDomain, status);
    return false;
}

// How a container is written: major is the libsndfile major format, bigEndian the byte order that
// goes into the file format's flags.
struct Container {
    int major;
    bool bigEndian;
    // Its 8-bit samples are unsigned.
    bool unsigned8;
};

// The extension is lowercased first, so "WAV" matches as "wav" does; an unknown or empty extension
// gives nullopt, which initForWriting reports as an unsupported file type.
std::optional<Container> ContainerForExtension(std::string extension) {
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "wav" || extension == "wave")
        return Container{SF_FORMAT_WAV, false, true};
    if (extension == "aif" || extension == "aiff" || extension == "aifc")
        return Container{SF_FORMAT_AIFF, true, false};
    if (extension == "caf")
        return Container{SF_FORMAT_CAF, true, false};
    if (extension == "au" || extension == "snd")
        return Container{SF_FORMAT_AU, true, false};
    if (extension == "w64")
        return Container{SF_FORMAT_W64, false, true};
    return std::nullopt;
}

// The stored samples the settings ask for.
struct Samples {
    double sampleRate = 0;
    UInt32 channels = 0;
    // The stored width after rounding: 8, 16, 24 or 32 for integers, 32 or 64 for floats.
    UInt32 bits = 0;
    bool isFloat = false;
    std::shared_ptr<AVAudioChannelLayout> layout;
};

// Any refusal gives nullopt, which initForWriting reports as an unsupported data format. A missing
// format ID is taken as linear PCM, while rate and channel count must be present and numeric.
std::optional<Samples> SamplesOfSettings(const foundation::Dictionary &settings) {
    auto number = [&](const char *key) -> const foundation::Value * {
        const auto found = settings.find(key);
        return found == settings.end() ? nullptr : &found->second;
    };
    if (const auto *formatID = number(AVFormatIDKey); formatID && formatID->asUInt64() != kAudioFormatLinearPCM)
        return std::nullopt;
    Samples samples;
    const auto *rate = number(AVSampleRateKey);
    const auto *channels = number(AVNumberOfChannelsKey);
    if (!rate || !channels || !rate->asDouble() || !channels->asUInt64())
        return std::nullopt;
    samples.sampleRate = *rate->asDouble();
    // libsndfile stores whole rates.
    if (!(samples.sampleRate >= 1 && samples.sampleRate <= std::numeric_limits<int>::max()) ||
        samples.sampleRate != std::floor(samples.sampleRate) || *channels->asUInt64() == 0 ||
        *channels->asUInt64() > 1024)
        return std::nullopt;
    samples.channels = static_cast<UInt32>(*channels->asUInt64());
    if (const auto *isFloat = number(AVLinearPCMIsFloatKey))
        samples.isFloat = isFloat->asBool().value_or(false);
    const auto *depth = number(AVLinearPCMBitDepthKey);
    // Without a bit-depth key, floats default to 32 bits and integers to 16; a depth that is not a
    // whole number becomes 0 and is refused below.
    const std::uint64_t bits = depth ? depth->asUInt64().value_or(0) : (samples.isFloat ? 32 : 16);
    // Floats must be exactly 32 or 64 bits; integers may be anything from 1 to 32.
    if (samples.isFloat ? bits != 32 && bits != 64 : bits == 0 || bits > 32)
        return std::nullopt;
    // Integer depths round up to whole bytes: 12 bits become 16, 20 become 24, 1 becomes 8.
    samples.bits = samples.isFloat ? static_cast<UInt32>(bits) : static_cast<UInt32>((bits + 7) / 8 * 8);
    if (const auto *layout = number(AVChannelLayoutKey)) {
        const foundation::Data *bytes = layout->asData();
        // The fixed header's size is checked before the description count is read, and the full
        // size before the bytes are used as a layout, so neither read runs past the data.
        if (!bytes || bytes->size() < AudioChannelLayoutByteSize(0))
            return std::nullopt;
        UInt32 descriptions = 0;
        // memcpy reads the count without depending on how the data's bytes are aligned.
        std::memcpy(&descriptions, bytes->bytes() + offsetof(AudioChannelLayout, mNumberChannelDescriptions),
                    sizeof descriptions);
        if (bytes->size() < AudioChannelLayoutByteSize(descriptions))
            return std::nullopt;
        samples.layout =
            AVAudioChannelLayout::layoutWithLayout(reinterpret_cast<const AudioChannelLayout *>(bytes->bytes()));
        // A layout with a different channel count than AVNumberOfChannelsKey is refused.
        if (!samples.layout || samples.layout->channelCount() != samples.channels)
            return std::nullopt;
    }
    return samples;
}

// Returns the libsndfile subtype for the rounded depth. The default case covers 32, the only
// integer depth left after rounding.
int SubtypeOf(const Samples &samples, const Container &container) {
    if (samples.isFloat)
        return samples.bits == 32 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE;
    switch (samples.bits) {
    case 8: return container.unsigned8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    case 16: return SF_FORMAT_PCM_16;
    case 24: return SF_FORMAT_PCM_24;
    default: return SF_FORMAT_PCM_32;
    }
}

// Describes the samples as libsndfile stores them: packed, one frame per packet, in the
// container's byte order. Unsigned 8-bit samples get no signed-integer flag. Example: 24-bit
// stereo gives 3 × 2 = 6 bytes per frame.
std::shared_ptr<AVAudioFormat> FileFormatOf(const Samples &samples, const Container &container) {
    AudioStreamBasicDescription asbd{};
    asbd.mSampleRate = samples.sampleRate;
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mFormatFlags = kAudioFormatFlagIsPacked | (samples.isFloat ? kAudioFormatFlagIsFloat : 0) |
                        (container.bigEndian ? kAudioFormatFlagIsBigEndian : 0);
    if (!samples.isFloat && !(samples.bits == 8 && container.unsigned8))
        asbd.mFormatFlags |= kAudioFormatFlagIsSignedInteger;
    asbd.mBytesPerFrame = samples.bits / 8 * samples.channels;
    asbd.mBytesPerPacket = asbd.mBytesPerFrame;
    asbd.mFramesPerPacket = 1;
    asbd.mChannelsPerFrame = samples.channels;
    asbd.mBitsPerChannel = samples.bits;
    return AVAudioFormat::initWithStreamDescription(&asbd, samples.layout);
}

// Records the layout's speakers where the container keeps a channel map; a layout with a speaker
// libsndfile has no position for is not recorded.
void SetChannelMap(SNDFILE *file, const AVAudioChannelLayout &layout) {
    // A layout that cannot be expanded into per-channel descriptions records no map.
    const auto channels = audiotoolbox::ChannelsOfLayout(*layout.layout());
    if (!channels)
        return;
    std::vector<int> map;
    for (const AudioChannelDescription &channel : *channels) {
        const auto position = sndfile::ChannelPositionForLabel(channel.mChannelLabel);
        if (!position)
            return;
        map.push_back(*position);
    }
    // One int per channel, sized in bytes for libsndfile. The result is not checked, so a map the
    // container cannot keep does not stop the file from being written.
    sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
}

// A channel's samples of a buffer and the step from one frame to the next.
template <typename T>
const T *ChannelSamples(const AVAudioPCMBuffer &buffer, UInt32 channel) {
    // An interleaved buffer keeps every channel in buffer 0, with channel c starting c samples in;
    // a non-interleaved buffer keeps channel c in buffer c from its first sample.
    const bool interleaved = buffer.format()->isInterleaved();
    return static_cast<const T *>(buffer.audioBufferList()->mBuffers[interleaved ? 0 : channel].mData) +
           (interleaved ? channel : 0);
}

// Floating-point samples as n-bit integers in the high bits of the output words: scaled, clipped and
// rounded to nearest, ties to even (NaN is 0). Each channel is converted a block at a time into a
// plain array, a loop the compiler vectorizes, then spread into the interleaved words.
template <typename T, typename Out>
void StoreScaled(const AVAudioPCMBuffer &buffer, AVAudioFrameCount offset, AVAudioFrameCount frames, UInt32 bits,
                 Out *out) {
    // Adding and taking away 2^52 + 2^51 leaves a double of magnitude below 2^51 rounded to an integer
    // as the default rounding mode rounds: nearbyint without the call.
    constexpr double kRounding = 6755399441055744.0;
    constexpr AVAudioFrameCount kBlock = 256;
    const UInt32 channels = buffer.format()->channelCount();
    const std::size_t stride = buffer.stride();
    // At 16 bits the scale is 32768 and the range is −32768 to 32767, so 0.5 gives 16384 and 1.0
    // clips to 32767.
    const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1);
    const double lowest = -scale;
    const double highest = scale - 1;
    // shift moves the n-bit value to the top of Out: a 24-bit value in an int shifts by 8, so
    // 8388607 becomes 0x7FFFFF00, while a 16-bit value in a short shifts by 0.
    const int shift = static_cast<int>(8 * sizeof(Out)) - static_cast<int>(bits);
    using Unsigned = std::make_unsigned_t<Out>;
    for (UInt32 c = 0; c < channels; ++c) {
        const T *in = ChannelSamples<T>(buffer, c) + std::size_t(offset) * stride;
        for (AVAudioFrameCount done = 0; done < frames; done += kBlock) {
            const AVAudioFrameCount n = std::min(kBlock, frames - done);
            T samples[kBlock];
            const T *from = in + std::size_t(done) * stride;
            // A contiguous channel is copied in one step; a strided one is gathered sample by
            // sample.
            if (stride == 1) {
                std::copy_n(from, n, samples);
            } else {
                for (AVAudioFrameCount i = 0; i < n; ++i)
                    samples[i] = from[i * stride];
            }
            std::int32_t block[kBlock];
            for (AVAudioFrameCount i = 0; i < n; ++i) {
                double value = double(samples[i]) * scale;
                // value == value is false only for NaN, which becomes 0.
                value = value == value ? value : 0.0;
                value = std::min(std::max(value, lowest), highest);
                // After clipping, even a 32-bit value lies within −2^31 to 2^31 − 1, so the
                // conversion to int32 cannot overflow.
                block[i] = static_cast<std::int32_t>((value + kRounding) - kRounding);
            }
            // Channel c's output starts at word c and moves ahead one frame, that is channels
            // words, per sample.
            Out *to = out + std::size_t(done) * channels + c;
            for (AVAudioFrameCount i = 0; i < n; ++i)
                to[std::size_t(i) * channels] = static_cast<Out>(static_cast<Unsigned>(block[i]) << shift);
        }
    }
}

// Samples as they are, interleaved.
template <typename From, typename To>
void Interleave(const AVAudioPCMBuffer &buffer, AVAudioFrameCount offset, AVAudioFrameCount frames, int shift,
                To *out) {
    const UInt32 channels = buffer.format()->channelCount();
    const std::size_t stride = buffer.stride();
    for (UInt32 c = 0; c < channels; ++c) {
        const From *in = ChannelSamples<From>(buffer, c) + std::size_t(offset) * stride;
        for (AVAudioFrameCount i = 0; i < frames; ++i) {
            // Integer destinations get the sample shifted to the top: Int16 into int shifts by 16,
            // so 1 becomes 65536. Float destinations copy the value unchanged.
            if constexpr (std::is_integral_v<To>)
                out[std::size_t(i) * channels + c] =
                    static_cast<To>(static_cast<std::uint32_t>(static_cast<std::int32_t>(in[i * stride])) << shift);
            else
                out[std::size_t(i) * channels + c] = in[i * stride];
        }
    }
}

} // namespace

std::shared_ptr<AVAudioFile> AVAudioFile::initForWriting(const foundation::URL &fileURL,
                                                         const foundation::Dictionary &settings,
                                                         AVAudioCommonFormat commonFormat, bool interleaved,
                                                         foundation::NSErrorPtr *outError) {
    // The URL and the settings are checked before open(), so a refused request never creates or
    // truncates a file.
    const auto container = ContainerForExtension(fileURL.pathExtension());
    if (!fileURL.isFileURL() || !container) {
        Fail(outError, kAudioFileUnsupportedFileTypeError);
        return nullptr;
    }
    const auto samples = SamplesOfSettings(settings);
    SF_INFO info{};
    if (samples) {
        info.samplerate = static_cast<int>(samples->sampleRate);
        info.channels = static_cast<int>(samples->channels);
        const int major =
            container->major == SF_FORMAT_WAV && samples->channels > 2 ? SF_FORMAT_WAVEX : container->major;
        info.format = major | SubtypeOf(*samples, *container);
    }
    // The processing format takes the layout when there is one. Its channel count then comes from
    // the layout, which SamplesOfSettings has already matched to the settings' count.
    std::shared_ptr<AVAudioFormat> fileFormat = samples ? FileFormatOf(*samples, *container) : nullptr;
    std::shared_ptr<AVAudioFormat> processingFormat;
    if (samples)
        processingFormat = samples->layout ? AVAudioFormat::initWithCommonFormat(commonFormat, samples->sampleRate,
                                                                                 interleaved, samples->layout)
                                           : AVAudioFormat::initWithCommonFormat(commonFormat, samples->sampleRate,
                                                                                 samples->channels, interleaved);
    // sf_format_check is libsndfile's test of container, subtype and channel count together; it is
    // the last check before the file is touched.
    if (!samples || !fileFormat || !processingFormat || !sf_format_check(&info)) {
        Fail(outError, kAudioFileUnsupportedDataFormatError);
        return nullptr;
    }

    const std::string path = fileURL.path();
    // O_TRUNC empties an existing file; the 0666 permissions are narrowed by the process umask.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (outError)
            *outError = foundation::posixError(errno, fileURL);
        return nullptr;
    }
    // SF_FALSE leaves the descriptor to this class, which closes it in close().
    SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        ::close(fd);
        ::unlink(path.c_str());
        Fail(outError, kAudioFileUnspecifiedError);
        return nullptr;
    }
    // A file cut off by a crash or a full disk still says how much audio it holds.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    if (samples->layout)
        SetChannelMap(file, *samples->layout);
    return std::make_shared<AVAudioFile>(Passkey{}, fileURL, std::move(fileFormat), std::move(processingFormat), file,
                                         fd);
}

AVAudioFile::AVAudioFile(Passkey, foundation::URL url, std::shared_ptr<AVAudioFormat> fileFormat,
                         std::shared_ptr<AVAudioFormat> processingFormat, SNDFILE *file, int descriptor)
    : url_(std::move(url)), fileFormat_(std::move(fileFormat)), processingFormat_(std::move(processingFormat)),
      file_(file), descriptor_(descriptor) {
    // One chunk of interleaved samples: kChunk frames times the channel count, for example 4096 ×
    // 2 = 8192 for stereo.
    const std::size_t samples = std::size_t(kChunk) * processingFormat_->channelCount();
    const bool floatFile = (fileFormat_->streamDescription()->mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    // Floats go to narrow integer files as shorts, which libsndfile stores with the least work.
    const bool narrowFile = fileFormat_->streamDescription()->mBitsPerChannel <= 16;
    // Only one scratch vector is sized here. Float buffers for float files pass through unchanged;
    // float buffers for files of 16 bits or fewer are scaled into shorts; every other pairing is
    // written as ints.
    switch (processingFormat_->commonFormat()) {
    case AVAudioPCMFormatFloat32:
        if (floatFile)
            floatScratch_.resize(samples);
        else if (narrowFile)
            shortScratch_.resize(samples);
        else
            intScratch_.resize(samples);
        break;
    case AVAudioPCMFormatFloat64:
        if (floatFile)
            doubleScratch_.resize(samples);
        else if (narrowFile)
            shortScratch_.resize(samples);
        else
            intScratch_.resize(samples);
        break;
    // Int16 and Int32 buffers always go as ints, even into a float file.
    default: intScratch_.resize(samples); break;
    }
}

AVAudioFile::~AVAudioFile() {
    // A destructor cannot return an error, so a failed close is logged instead.
    foundation::NSErrorPtr error;
    if (!close(&error))
        Log().error("Error closing audio file: %{public}@", error);
}

bool AVAudioFile::close(foundation::NSErrorPtr *outError) {
    if (file_ == nullptr)
        return true;
    // libsndfile writes the header's final sizes, and flushes what it holds, before it lets go.
    const int completed = sf_close(std::exchange(file_, nullptr));
    // The descriptor is closed even when sf_close failed, and its POSIX error takes precedence
    // over libsndfile's.
    if (CloseDescriptor(std::exchange(descriptor_, -1)) != 0) {
        if (outError)
            *outError = foundation::posixError(errno, url_);
        return false;
    }
    // Fail returns false, so the result is true only when sf_close reported success.
    return completed == 0 || Fail(outError, kAudioFileUnspecifiedError);
}

void testing::failNextClose(int errorNumber) {
    // The value is read and cleared by the next CloseDescriptor.
    injectedCloseError.store(errorNumber);
}

bool AVAudioFile::writeFromBuffer(const AVAudioPCMBuffer &buffer, foundation::NSErrorPtr *outError) {
    // The format is checked before the open state, so a mismatched buffer reports the format error
    // even on a closed file.
    if (!buffer.format()->isEqual(*processingFormat_))
        return Fail(outError, kAudioFileUnsupportedDataFormatError);
    if (file_ == nullptr)
        return Fail(outError, kAudioFileUnspecifiedError);
    // Example: 10000 frames go as chunks of 4096, 4096 and 1808. length_ grows chunk by chunk, so
    // after a failed chunk it still counts the earlier chunks. An empty buffer writes nothing and
    // succeeds.
    for (AVAudioFrameCount done = 0; done < buffer.frameLength();) {
        const AVAudioFrameCount frames = std::min(kChunk, buffer.frameLength() - done);
        if (!writeChunk(buffer, done, frames))
            return Fail(outError, kAudioFileUnspecifiedError);
        done += frames;
        length_ += frames;
    }
    return true;
}

bool AVAudioFile::writeChunk(const AVAudioPCMBuffer &buffer, AVAudioFrameCount offset, AVAudioFrameCount frames) {
    // The file's stored depth, which StoreScaled scales to.
    const UInt32 bits = fileFormat_->streamDescription()->mBitsPerChannel;
    sf_count_t written = 0;
    if (!floatScratch_.empty()) {
        Interleave<float>(buffer, offset, frames, 0, floatScratch_.data());
        written = sf_writef_float(file_, floatScratch_.data(), frames);
    } else if (!doubleScratch_.empty()) {
        Interleave<double>(buffer, offset, frames, 0, doubleScratch_.data());
        written = sf_writef_double(file_, doubleScratch_.data(), frames);
    } else if (!shortScratch_.empty()) {
        // Only float processing formats reach the short path, as the constructor arranges.
        if (processingFormat_->commonFormat() == AVAudioPCMFormatFloat32)
            StoreScaled<float>(buffer, offset, frames, bits, shortScratch_.data());
        else
            StoreScaled<double>(buffer, offset, frames, bits, shortScratch_.data());
        written = sf_writef_short(file_, shortScratch_.data(), frames);
    } else {
        switch (processingFormat_->commonFormat()) {
        case AVAudioPCMFormatFloat32: StoreScaled<float>(buffer, offset, frames, bits, intScratch_.data()); break;
        case AVAudioPCMFormatFloat64: StoreScaled<double>(buffer, offset, frames, bits, intScratch_.data()); break;
        // Int16 samples shift 16 bits into the top half of each int; Int32 samples fill the word
        // and need no shift.
        case AVAudioPCMFormatInt16: Interleave<SInt16>(buffer, offset, frames, 16, intScratch_.data()); break;
        default: Interleave<SInt32>(buffer, offset, frames, 0, intScratch_.data()); break;
        }
        written = sf_writef_int(file_, intScratch_.data(), frames);
    }
    // A short count, as on a full disk, makes the chunk fail.
    return written == static_cast<sf_count_t>(frames);
}

} // namespace avfaudio
