/*
 * Wraps a DSD packet decoder and turns its output into float PCM. Opening hands kSetUp to
 * kmr::dsd::openWrapper, which fills processingFormat_ and the DSD packet buffer buffer_, and then
 * sizes one kmr::DXD filter state per channel. Each decode call pulls DSD packets into buffer_ in
 * rounds. Each channel's interleaved bytes run through that channel's filter state into the
 * caller's float planes and are scaled by the gain. Positions, lengths and seeks pass straight
 * through to the wrapped decoder, since one PCM frame stands for one DSD packet.
 */
#include "engine/decoding/dsd/KMRDSDPCMDecoder.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/dsd/DSDWrapperSetUp.h"
#include "engine/decoding/dsd/KMRDSDDecoder.h"
#include "platform/accelerate/vDSP.h"
#include "platform/coreaudio/KMRAudioFormat.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <bit>
#include <exception>

namespace {

// The float nearest to 10^(6/20): about +6 dB.
constexpr float kDefaultLinearGain = std::bit_cast<float>(0x3FFF64C2u);
// The only DSD rate the wrapper accepts; any other rate makes open fail with the unsupported-rate
// message below.
constexpr double kConvertibleSampleRate = 2822400.0;
// Packet capacity handed to openWrapper for buffer_; each decode round asks the DSD decoder for at
// most buffer_'s capacity.
constexpr avfaudio::AVAudioPacketCount kBufferPacketCapacity = 16384;

const oslog::Logger &Log() {
    return kmr::log::audioDecoder();
}

// Float PCM at an eighth of the DSD rate, one sample per DSD byte.
std::shared_ptr<avfaudio::AVAudioFormat> PCMFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &dsdFormat) {
    // An eighth of the DSD rate: 2,822,400 Hz gives 352,800 Hz.
    const double sampleRate = dsdFormat->sampleRate() * 0.125;
    // The source's channel layout is kept when it has one; otherwise only its channel count is
    // carried over.
    if (dsdFormat->channelLayout())
        return avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatFloat32, sampleRate, false,
                                                             dsdFormat->channelLayout());
    return avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatFloat32, sampleRate,
                                                         dsdFormat->channelCount(), false);
}

// Passed to openWrapper on every open.
const kmr::dsd::WrapperSetUp kSetUp = {
    .errorDomain = KMRDSDDecoderErrorDomain,
    .acceptsSampleRate = [](double sampleRate) { return sampleRate == kConvertibleSampleRate; },
    .unsupportedRateMessage = "Unsupported DSD sample rate for PCM conversion: %g",
    .notDSDSuggestion = "DSD to PCM conversion requires DSD audio input.",
    .unsupportedRateSuggestion = "The sample rate is not supported for DSD to PCM conversion.",
    .makeProcessingFormat = &PCMFormat,
    .allocationFailureMessage = "Unable to create the PCM format or the DSD buffer",
    .bufferPacketCapacity = kBufferPacketCapacity,
};

} // namespace

std::shared_ptr<KMRDSDPCMDecoder> KMRDSDPCMDecoder::initWithURL(const foundation::URL &url,
                                                                foundation::NSErrorPtr *error) {
    // When the DSD decoder cannot be made, its error stands as set and nothing is returned.
    auto decoder = KMRDSDDecoder::initWithURL(url, error);
    return decoder ? initWithDecoder(std::move(decoder), error) : nullptr;
}

std::shared_ptr<KMRDSDPCMDecoder> KMRDSDPCMDecoder::initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                        foundation::NSErrorPtr *error) {
    NSParameterAssert(inputSource != nullptr);
    // When the DSD decoder cannot be made, its error stands as set and nothing is returned.
    auto decoder = KMRDSDDecoder::initWithInputSource(std::move(inputSource), error);
    return decoder ? initWithDecoder(std::move(decoder), error) : nullptr;
}

// Once the assertion holds this cannot fail, and the error argument is never written.
std::shared_ptr<KMRDSDPCMDecoder> KMRDSDPCMDecoder::initWithDecoder(std::shared_ptr<KMRDSDDecoding> decoder,
                                                                    foundation::NSErrorPtr *) {
    NSParameterAssert(decoder != nullptr);
    return std::make_shared<KMRDSDPCMDecoder>(std::move(decoder));
}

KMRDSDPCMDecoder::KMRDSDPCMDecoder(std::shared_ptr<KMRDSDDecoding> decoder)
    : linearGain_(kDefaultLinearGain), decoder_(std::move(decoder)) {
    NSParameterAssert(decoder_ != nullptr);
}

// Errors from closing here are dropped.
KMRDSDPCMDecoder::~KMRDSDPCMDecoder() {
    if (isOpen())
        close();
}

bool KMRDSDPCMDecoder::open(foundation::NSErrorPtr *error) {
    if (!kmr::dsd::openWrapper(*decoder_, kSetUp, processingFormat_, buffer_, error))
        return false;

    // resize can throw when memory runs out; buffer_ is then reset, so isOpen reports false after
    // the failure.
    try {
        context_.resize(buffer_->format()->channelCount());
    } catch (const std::exception &e) {
        Log().error("Error resizing _context: %{public}s", e.what());
        buffer_.reset();
        if (error)
            *error = foundation::posixError(ENOMEM);
        return false;
    }
    return true;
}

bool KMRDSDPCMDecoder::close(foundation::NSErrorPtr *error) {
    // buffer_ goes first, so this decoder reports closed even when the wrapped decoder's close
    // fails.
    buffer_.reset();
    context_.clear();
    return decoder_->close(error);
}

bool KMRDSDPCMDecoder::decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error) {
    auto *pcmBuffer = dynamic_cast<avfaudio::AVAudioPCMBuffer *>(&buffer);
    NSParameterAssert(pcmBuffer != nullptr);
    return decodeIntoBuffer(*pcmBuffer, pcmBuffer->frameCapacity(), error);
}

bool KMRDSDPCMDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                        foundation::NSErrorPtr *error) {
    // A zero request returns success without touching the DSD decoder.
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    if (wanted == 0)
        return true;
    // Read once, so a gain set during this call applies only from the next one.
    const float gain = linearGain();

    const UInt32 channelCount = processingFormat_->channelCount();
    float *const *planes = buffer.floatChannelData();
    avfaudio::AVAudioFrameCount written = 0;
    // Each round asks for the smaller of what is left and buffer_'s capacity: 20,000 frames with a
    // 16,384-packet buffer take one round of 16,384 and one of 3,616.
    while (written < wanted) {
        if (!decoder_->decodeIntoBuffer(*buffer_, std::min(wanted - written, buffer_->packetCapacity()), error))
            return false;
        const avfaudio::AVAudioPacketCount got = buffer_->packetCount();
        // No packets means the stream has ended; the buffer keeps the shorter length already set.
        if (got == 0)
            break;

        // Bit order is read from the DSD buffer's format flags on every round and passed to the
        // filter.
        const bool msbFirst = (buffer_->format()->streamDescription()->mFormatFlags & kAudioFormatFlagIsBigEndian) != 0;
        const auto *packets = static_cast<const uint8_t *>(buffer_->data());
        for (UInt32 c = 0; c < channelCount; ++c) {
            float *out = planes[c] + written;
            // Channel c's bytes sit at c, c + channelCount, and so on in the interleaved packets,
            // so each round yields one float per packet per channel, written in place and then
            // scaled by the gain.
            context_[c].Translate(got, packets + c, channelCount, msbFirst, out);
            vDSP_vsmul(out, 1, &gain, out, 1, got);
        }
        written += got;
        // Updated every round, so frames from earlier rounds stay counted if a later round fails.
        buffer.setFrameLength(written);
    }
    return true;
}

bool KMRDSDPCMDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    // Frames and DSD packets share one numbering, so the frame is passed on unchanged.
    if (!decoder_->seekToPacket(frame, error))
        return false;
    // buffer_ is emptied so that no packet read before the seek is left in it.
    buffer_->setPacketCount(0);
    buffer_->setByteLength(0);
    return true;
}

std::string KMRDSDPCMDecoder::description() const {
    return foundation::stringWithFormat("<%@ %p: _decoder = %@, _linearGain = %.2f>", "KMRDSDPCMDecoder",
                                        static_cast<const void *>(this), decoder_, static_cast<double>(linearGain()));
}
