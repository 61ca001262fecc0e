/*
 * Presents a DSD packet decoder as a PCM decoder whose frames carry DSD over PCM. open hands the
 * wrapped decoder and the DoP set-up to openWrapper, which fills in the processing format and a
 * DSD packet buffer, and then sizes the per-channel plane pointers. Each decode pulls DSD packets
 * into that buffer in chunks and passes whole pairs to PackDoP, which writes one frame per pair
 * into the caller's planes and returns the marker for the following frame, kept in marker_ across
 * calls. Positions, lengths and seeks convert between frames and packets by a factor of two.
 */
#include "engine/decoding/dsd/KMRDoPDecoder.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/dsd/DSDWrapperSetUp.h"
#include "engine/decoding/dsd/DoPPacking.h"
#include "engine/decoding/dsd/KMRDSDDecoder.h"
#include "platform/coreaudio/KMRAudioFormat.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Packets the DSD buffer holds; it also caps how many packets a single request to the wrapped
// decoder may ask for.
constexpr avfaudio::AVAudioPacketCount kBufferPacketCapacity = 4096;

// Accepts only the five listed rates, after dropping the fraction, so 2822400.9 counts as 2822400.
bool IsDoPRate(double sampleRate) {
    switch (static_cast<long long>(std::trunc(sampleRate))) {
    case 2822400:
    case 5644800:
    case 6144000:
    case 11289600:
    case 12288000: return true;
    default: return false;
    }
}

// 24-bit big-endian samples at a sixteenth of the DSD rate, one plane per channel.
std::shared_ptr<avfaudio::AVAudioFormat> DoPFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &dsdFormat) {
    AudioStreamBasicDescription dop{};
    // One sixteenth of the DSD rate: 2822400 × 0.0625 gives 176400.
    dop.mSampleRate = dsdFormat->sampleRate() * 0.0625;
    dop.mFormatID = kAudioFormatLinearPCM;
    dop.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked |
                       kAudioFormatFlagIsNonInterleaved;
    dop.mBytesPerPacket = 3;
    dop.mFramesPerPacket = 1;
    dop.mBytesPerFrame = 3;
    dop.mChannelsPerFrame = dsdFormat->channelCount();
    dop.mBitsPerChannel = 24;
    return avfaudio::AVAudioFormat::initWithStreamDescription(&dop, dsdFormat->channelLayout());
}

// Set-up that openWrapper applies: rates that IsDoPRate refuses get the rate message and
// suggestion, and DoPFormat builds the processing format.
const kmr::dsd::WrapperSetUp kSetUp = {
    .errorDomain = KMRAudioDecoderErrorDomain,
    .acceptsSampleRate = &IsDoPRate,
    .unsupportedRateMessage = "Unsupported DSD sample rate for DoP: %g",
    .notDSDSuggestion = "DSD over PCM requires DSD audio input.",
    .unsupportedRateSuggestion = "The sample rate is not supported for DSD over PCM.",
    .makeProcessingFormat = &DoPFormat,
    .allocationFailureMessage = "Unable to create the DoP format or the DSD buffer",
    .bufferPacketCapacity = kBufferPacketCapacity,
};

} // namespace

std::shared_ptr<KMRDoPDecoder> KMRDoPDecoder::initWithURL(const foundation::URL &url, foundation::NSErrorPtr *error) {
    auto decoder = KMRDSDDecoder::initWithURL(url, error);
    // A failed inner decoder leaves its error in place and yields null.
    return decoder ? initWithDecoder(std::move(decoder), error) : nullptr;
}

std::shared_ptr<KMRDoPDecoder> KMRDoPDecoder::initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                  foundation::NSErrorPtr *error) {
    NSParameterAssert(inputSource != nullptr);
    auto decoder = KMRDSDDecoder::initWithInputSource(std::move(inputSource), error);
    return decoder ? initWithDecoder(std::move(decoder), error) : nullptr;
}

std::shared_ptr<KMRDoPDecoder> KMRDoPDecoder::initWithDecoder(std::shared_ptr<KMRDSDDecoding> decoder,
                                                              foundation::NSErrorPtr *) {
    NSParameterAssert(decoder != nullptr);
    return std::make_shared<KMRDoPDecoder>(std::move(decoder));
}

KMRDoPDecoder::KMRDoPDecoder(std::shared_ptr<KMRDSDDecoding> decoder)
    : marker_(kmr::kDoPMarkerFirst), decoder_(std::move(decoder)) {
    NSParameterAssert(decoder_ != nullptr);
}

KMRDoPDecoder::~KMRDoPDecoder() {
    if (isOpen())
        close();
}

bool KMRDoPDecoder::open(foundation::NSErrorPtr *error) {
    if (!kmr::dsd::openWrapper(*decoder_, kSetUp, processingFormat_, buffer_, error))
        return false;
    // The bit order follows the DSD buffer's format: without the big-endian flag the bytes are
    // taken as least significant bit first, and PackDoP is told to reverse them.
    reverseBits_ = (buffer_->format()->streamDescription()->mFormatFlags & kAudioFormatFlagIsBigEndian) == 0;
    // One slot per output channel, refilled at each decode call, so decoding allocates nothing for
    // them.
    planes_.assign(processingFormat_->channelCount(), nullptr);
    return true;
}

bool KMRDoPDecoder::close(foundation::NSErrorPtr *error) {
    // Dropping the buffer first makes isOpen false even when the wrapped close reports an error.
    buffer_.reset();
    return decoder_->close(error);
}

bool KMRDoPDecoder::decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error) {
    auto *pcmBuffer = dynamic_cast<avfaudio::AVAudioPCMBuffer *>(&buffer);
    NSParameterAssert(pcmBuffer != nullptr);
    return decodeIntoBuffer(*pcmBuffer, pcmBuffer->frameCapacity(), error);
}

bool KMRDoPDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                     foundation::NSErrorPtr *error) {
    // Zero frames to decode is success without touching the DSD decoder.
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    if (wanted == 0)
        return true;

    const UInt32 channelCount = processingFormat_->channelCount();
    const AudioBufferList *planes = buffer.audioBufferList();
    for (UInt32 c = 0; c < channelCount; ++c)
        planes_[c] = static_cast<uint8_t *>(planes->mBuffers[c].mData);

    avfaudio::AVAudioFrameCount written = 0;
    while (written < wanted) {
        // Two packets per frame still needed, capped at the buffer capacity: with 3000 frames
        // wanted, 6000 packets are capped to 4096, giving 2048 frames, and the next pass asks for
        // 2 × 952 = 1904.
        const auto request = static_cast<avfaudio::AVAudioPacketCount>(
            std::min<uint64_t>(2 * uint64_t{wanted - written}, buffer_->packetCapacity()));
        if (!decoder_->decodeIntoBuffer(*buffer_, request, error))
            return false;
        const avfaudio::AVAudioPacketCount got = buffer_->packetCount();
        // No packets means the DSD input has ended; the buffer keeps the frames written so far and
        // the call still succeeds.
        if (got == 0)
            break;
        // An odd last packet has no partner and is not written.
        const UInt32 pairs = got / 2;
        marker_ = kmr::PackDoP(static_cast<const uint8_t *>(buffer_->data()), pairs, channelCount, marker_,
                               reverseBits_, planes_.data(), written);
        written += pairs;
        // Updated after each chunk, so a later failure still leaves the buffer's length matching
        // what was packed.
        buffer.setFrameLength(written);
        // A lone packet forms no pair, and asking again would only repeat; the decode ends short.
        if (pairs == 0)
            break;
    }
    return true;
}

bool KMRDoPDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    // The packet position is twice the frame, so frames past half the maximum would overflow; they
    // fail with EINVAL from the input source.
    if (frame > std::numeric_limits<avfaudio::AVAudioFramePosition>::max() / 2) {
        if (error)
            *error = decoder_->inputSource()->posixErrorWithCode(EINVAL);
        return false;
    }
    // Frame 1000 starts at DSD packet 2000.
    if (!decoder_->seekToPacket(2 * frame, error))
        return false;
    // Empties the DSD buffer so that no packet read before the seek is left in it.
    buffer_->setPacketCount(0);
    buffer_->setByteLength(0);
    return true;
}

std::string KMRDoPDecoder::description() const {
    return foundation::stringWithFormat("<%@ %p: %@>", "KMRDoPDecoder", static_cast<const void *>(this), decoder_);
}
