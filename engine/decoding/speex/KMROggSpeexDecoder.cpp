/*
 * Decodes the Speex stream of an Ogg file. open reads one 4096-byte piece and takes the first
 * page's first packet as the identification header. After checking it, open sets up the libspeex
 * decoder, the stereo state, the formats and a block buffer sized for one packet's frames.
 * decodeIntoBuffer then alternates between two steps: draining that block buffer into the caller's
 * buffer, and pulling the next packet from the Ogg stream state. readNextPage feeds it pages from
 * the sync state, and decodeAudioPacket refills the block buffer. The sync state, page record,
 * packet count and end flag persist across calls, so open must succeed before any decode, and
 * close releases them all.
 */
#include "engine/decoding/speex/KMROggSpeexDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "platform/accelerate/vDSP.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"

#include <speex/speex_callbacks.h>

#include <cstring>

namespace {

constexpr char kOggFormatName[] = "Ogg";
constexpr char kFormatName[] = "Ogg Speex";
// Bytes asked of the input source per read, both for the first page in open and for each later
// page.
constexpr long kReadSize = 4096;

const oslog::Logger &Log() {
    return kmr::log::audioDecoder();
}

// The length test keeps memcmp inside packets shorter than five bytes. Only those five bytes are
// compared.
bool IsSpeexHeaderPacket(const ogg_packet &packet) {
    return packet.bytes >= 5 && std::memcmp(packet.packet, "Speex", 5) == 0;
}

std::string Localized(std::string_view text) {
    return foundation::Bundle::localizedString(text);
}

} // namespace

bool KMROggSpeexDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                         foundation::NSErrorPtr *error) {
    return kmr::testHeader(inputSource, KMROggSpeexDetectionSize, false, &isOggSpeexHeader, formatIsSupported, error);
}

// error must not be null. The result keeps its domain, code and other user info, and adds or
// replaces the localized recovery suggestion.
foundation::NSErrorPtr KMROggSpeexDecoder::withRecoverySuggestion(foundation::NSErrorPtr error,
                                                                  const std::string &suggestion) const {
    foundation::Dictionary userInfo = error->userInfo();
    userInfo.insert_or_assign(foundation::NSLocalizedRecoverySuggestionErrorKey, Localized(suggestion));
    return foundation::NSError::make(error->domain(), error->code(), std::move(userInfo));
}

// Undoes what open has built, newest first, and hands the error to the caller. It always returns
// false, so each failure in open is a single return.
bool KMROggSpeexDecoder::openFailed(foundation::NSErrorPtr error, foundation::NSErrorPtr *errorOut) {
    stereoState_.reset();
    bits_.reset();
    decoder_.reset();
    streamState_.clear();
    syncState_.reset();
    if (errorOut)
        *errorOut = std::move(error);
    return false;
}

bool KMROggSpeexDecoder::readIntoSyncState(std::int64_t *bytesRead, foundation::NSErrorPtr *error) {
    // libogg hands out room for kReadSize bytes inside the sync state, and the input source writes
    // straight into it.
    char *data = ogg_sync_buffer(syncState_->get(), kReadSize);
    if (data == nullptr) {
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }
    if (!inputSource_->readBytes(data, kReadSize, bytesRead, error))
        return false;
    // Reporting the count commits the bytes. A count of 0 at the end of input still succeeds.
    return ogg_sync_wrote(syncState_->get(), static_cast<long>(*bytesRead)) == 0;
}

bool KMROggSpeexDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error))
        return false;

    // Every field that decoding reads is reset, so a reopened decoder starts with no position, an
    // unknown length and no packets counted.
    framePosition_ = 0;
    frameLength_ = -1;
    serialNumber_ = -1;
    eosReached_ = false;
    oggPacketCount_ = 0;
    syncState_ = std::make_unique<kmr::ogg::OggSyncState>();

    foundation::NSErrorPtr readError;
    std::int64_t bytesRead = 0;
    if (!readIntoSyncState(&bytesRead, &readError)) {
        // A read that failed leaves its error; a sync state that refused the count is no Ogg.
        return openFailed(readError ? readError : invalidFormatError(kOggFormatName), error);
    }

    // The whole first page must lie within the first bytes read.
    ogg_packet packet{};
    // Each step must succeed in order: a complete page, a stream state keyed to that page's
    // serial, the page accepted, and one complete packet taken out. A first page that does not fit
    // in the first 4096 bytes fails here as invalid Ogg.
    if (ogg_sync_pageout(syncState_->get(), &page_) != 1 || !streamState_.init(ogg_page_serialno(&page_)) ||
        ogg_stream_pagein(streamState_.get(), &page_) != 0 || ogg_stream_packetout(streamState_.get(), &packet) != 1)
        return openFailed(invalidFormatError(kOggFormatName), error);

    // The serial is kept only when this packet begins "Speex". decodeIntoBuffer decodes only
    // packets carrying that serial.
    if (IsSpeexHeaderPacket(packet))
        serialNumber_ = streamState_.get()->serialno;
    // The identification packet counts as packet 0 in the count that decodeIntoBuffer uses to skip
    // the header packets after it.
    ++oggPacketCount_;

    const kmr::speex::SpeexHeaderPtr header(
        speex_packet_to_header(reinterpret_cast<char *>(packet.packet), static_cast<int>(packet.bytes)));
    if (!header)
        return openFailed(invalidFormatError(kFormatName), error);

    // The mode is range-checked before it selects from libspeex's mode list.
    if (header->mode >= SPEEX_NB_MODES || header->mode < 0)
        return openFailed(unsupportedFormatError(
                              kFormatName, foundation::stringWithFormat(Localized("Speex mode %d is not supported."),
                                                                        static_cast<int>(header->mode))),
                          error);

    const SpeexMode *mode = speex_lib_get_mode(header->mode);
    if (mode == nullptr)
        return openFailed(invalidFormatError(kFormatName), error);
    // A header written for another bitstream version of the same mode is refused rather than
    // decoded.
    if (mode->bitstream_version != header->mode_bitstream_version)
        return openFailed(
            unsupportedFormatError(
                kFormatName, foundation::stringWithFormat(Localized("Speex bitstream version %d is not supported."),
                                                          static_cast<int>(header->mode_bitstream_version))),
            error);

    // The header's counts size the holding buffer: a negative count or one beyond what an Ogg
    // packet may hold would overflow that size, and a rate of 0 or less describes no audio.
    // The stereo scratch space holds two channels. speex_packet_to_header clamps the count to 1 or
    // 2, so the channel test cannot fail with libspeex as it is; it stays so that the scratch space
    // does not rest on that library detail alone.
    if (header->frames_per_packet < 0 || header->frames_per_packet > kMaxFramesPerPacket || header->rate <= 0 ||
        header->nb_channels < 1 || header->nb_channels > 2) {
        // The values are logged because the returned error carries only the format name.
        Log().error("Invalid Speex header: %d frames per packet, %d channels at %d Hz",
                    static_cast<int>(header->frames_per_packet), static_cast<int>(header->nb_channels),
                    static_cast<int>(header->rate));
        return openFailed(invalidFormatError(kFormatName), error);
    }

    decoder_.reset(speex_decoder_init(mode));
    if (!decoder_)
        return openFailed(withRecoverySuggestion(genericInternalError(), "Unable to initialize the Speex decoder."),
                          error);

    // The control call takes a pointer to an spx_int32_t, so the rate is copied into one.
    spx_int32_t rate = header->rate;
    speex_decoder_ctl(decoder_.get(), SPEEX_SET_SAMPLING_RATE, &rate);
    // A header stating 0 frames per packet is decoded as one frame per packet.
    framesPerOggPacket_ = header->frames_per_packet == 0 ? 1 : header->frames_per_packet;
    extraSpeexHeaderCount_ = header->extra_headers;

    bits_ = std::make_unique<kmr::speex::SpeexBitReader>();
    // The stereo state is created for mono streams too. Only for two channels is it registered as
    // the handler for in-band stereo data, which decodeAudioPacket then uses to expand each frame.
    stereoState_.reset(speex_stereo_state_init());
    if (!stereoState_)
        return openFailed(kmr::outOfMemoryError(), error);
    if (header->nb_channels == 2) {
        SpeexCallback callback{};
        callback.callback_id = SPEEX_INBAND_STEREO;
        callback.func = speex_std_stereo_request_handler;
        callback.data = stereoState_.get();
        speex_decoder_ctl(decoder_.get(), SPEEX_SET_HANDLER, &callback);
    }

    const auto channels = static_cast<avfaudio::AVAudioChannelCount>(header->nb_channels);
    // Decoded samples are delivered as interleaved 32-bit float at the header's rate.
    processingFormat_ =
        avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatFloat32, header->rate, channels, true);
    AudioStreamBasicDescription source{};
    source.mFormatID = FourCC("SPX ");
    source.mSampleRate = header->rate;
    source.mChannelsPerFrame = channels;
    sourceFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&source);
    // If either format fails, the stream cannot be described, so both are dropped.
    if (!processingFormat_ || !sourceFormat_) {
        processingFormat_.reset();
        sourceFormat_.reset();
        return openFailed(invalidFormatError(kFormatName), error);
    }

    // The two text fields are copied at their full array size, so any padding bytes inside them
    // stay in the strings.
    properties_ = foundation::Dictionary{
        {"speex_string", std::string(header->speex_string, sizeof header->speex_string)},
        {"speex_version", std::string(header->speex_version, sizeof header->speex_version)},
        {"speex_version_id", header->speex_version_id},
        {"header_size", header->header_size},
        {"rate", header->rate},
        {"mode", header->mode},
        {"mode_bitstream_version", header->mode_bitstream_version},
        {"nb_channels", header->nb_channels},
        {"bitrate", header->bitrate},
        {"frame_size", header->frame_size},
        {"vbr", header->vbr != 0},
        {"frames_per_packet", header->frames_per_packet},
        {"extra_headers", header->extra_headers},
    };

    // The frame size comes from the decoder for the chosen mode. It must not exceed kMaxFrameSize,
    // because decodeAudioPacket decodes into a stack array of 2 × kMaxFrameSize floats. The block
    // buffer holds one packet's worth: frame size 320 with 2 frames per packet gives 640 frames.
    speex_decoder_ctl(decoder_.get(), SPEEX_GET_FRAME_SIZE, &frameSize_);
    if (frameSize_ <= 0 || frameSize_ > kMaxFrameSize ||
        !buffer_.allocate(processingFormat_,
                          static_cast<avfaudio::AVAudioFrameCount>(frameSize_ * framesPerOggPacket_))) {
        processingFormat_.reset();
        sourceFormat_.reset();
        properties_.reset();
        return openFailed(kmr::outOfMemoryError(), error);
    }
    return true;
}

// Clears all decoding state and marks the length unknown again before the base class closes. A
// later open builds everything anew.
bool KMROggSpeexDecoder::close(foundation::NSErrorPtr *error) {
    frameLength_ = -1;
    serialNumber_ = -1;
    stereoState_.reset();
    decoder_.reset();
    bits_.reset();
    streamState_.clear();
    syncState_.reset();
    buffer_.release();
    return KMRAudioDecoder::close(error);
}

bool KMROggSpeexDecoder::readNextPage(foundation::NSErrorPtr *error) {
    // Reads further 4096-byte pieces until libogg can return one complete page.
    while (ogg_sync_pageout(syncState_->get(), &page_) != 1) {
        std::int64_t bytesRead = 0;
        foundation::NSErrorPtr readError;
        if (!readIntoSyncState(&bytesRead, &readError)) {
            Log().error("Unable to read from the input file");
            if (error)
                *error = readError ? readError : genericDecodingError();
            return false;
        }
        // Input exhausted without an end-of-stream packet: the stream ends here. The page record
        // still describes the last page, whose bytes the sync state may have released.
        if (bytesRead == 0) {
            eosReached_ = true;
            return true;
        }
    }

    // A page from another logical stream re-keys the stream state to its serial so that pagein
    // accepts it. Its packets then no longer match serialNumber_, and decodeIntoBuffer skips them.
    if (ogg_page_serialno(&page_) != streamState_.get()->serialno)
        ogg_stream_reset_serialno(streamState_.get(), ogg_page_serialno(&page_));
    if (ogg_stream_pagein(streamState_.get(), &page_) != 0) {
        Log().error("Error reading Ogg page");
        if (error)
            *error = withRecoverySuggestion(genericDecodingError(), "Error reading Ogg page.");
        return false;
    }
    return true;
}

bool KMROggSpeexDecoder::decodeAudioPacket(ogg_packet &packet, std::uint32_t *frames, foundation::NSErrorPtr *error) {
    const std::uint32_t channels = processingFormat_->channelCount();
    const auto frameSize = static_cast<std::uint32_t>(frameSize_);
    auto *out = static_cast<float *>(buffer_.mutableStorage().mBuffers[0].mData);
    // The whole packet is loaded into the bit reader, and each frame is then decoded from it in
    // turn.
    speex_bits_read_from(bits_->get(), reinterpret_cast<char *>(packet.packet), static_cast<int>(packet.bytes));

    *frames = 0;
    for (std::int32_t i = 0; i < framesPerOggPacket_; ++i) {
        // Room for one frame of two channels at the widest frame size.
        float samples[2 * kMaxFrameSize];
        const int result = speex_decode(decoder_.get(), bits_->get(), samples);
        // A result of -1 means the packet holds no more frames, so getting fewer than
        // framesPerOggPacket_ frames is not an error. A result of -2 means corrupt data.
        if (result == -1)
            break;
        if (result == -2) {
            Log().error("Ogg Speex decoding error: possible corrupted stream");
            if (error)
                *error = withRecoverySuggestion(genericDecodingError(), "Possible corrupted stream.");
            return false;
        }
        // A negative remainder means the decoder read past the end of the packet's bits.
        if (speex_bits_remaining(bits_->get()) < 0) {
            Log().error("Ogg Speex decoding overflow: possible corrupted stream");
            if (error)
                *error =
                    withRecoverySuggestion(genericDecodingError(), "Decoding overflow; possible corrupted stream.");
            return false;
        }
        // Expands the decoded mono frame in place into interleaved stereo, using the state that
        // the in-band stereo handler keeps.
        if (channels == 2)
            speex_decode_stereo(samples, static_cast<int>(frameSize), stereoState_.get());

        // libspeex's samples span the 16-bit range.
        const float scale = 32768.0f;
        // Dividing by 32768 maps samples in the 16-bit range to about -1 to 1, so 16384 becomes
        // 0.5.
        vDSP_vsdiv(samples, 1, &scale, samples, 1, vDSP_Length{channels} * frameSize);
        // Each frame is appended after the earlier ones: with frame size 160 and two channels, the
        // second frame starts 320 floats in.
        std::memcpy(out + std::size_t{*frames} * channels, samples, sizeof(float) * channels * frameSize);
        *frames += frameSize;
    }
    return true;
}

bool KMROggSpeexDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                          foundation::NSErrorPtr *error) {
    // wanted is the frame count that beginDecode returns. A count of 0 ends the call with nothing
    // done.
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    avfaudio::AVAudioFrameCount delivered = 0;
    if (wanted == 0)
        return true;

    for (;;) {
        // Frames left over from the previous packet are delivered first, so one packet's frames
        // can span several calls.
        delivered += buffer_.moveInto(buffer, wanted - delivered);
        if (delivered == wanted || eosReached_)
            break;

        ogg_packet packet{};
        const int result = ogg_stream_packetout(streamState_.get(), &packet);
        // A negative result marks a gap in the packet sequence, which is reported as a decoding
        // error.
        if (result < 0) {
            Log().error("Ogg Speex decoding error: Ogg loss of streaming");
            if (error)
                *error = withRecoverySuggestion(genericDecodingError(), "Ogg loss of streaming.");
            return false;
        }
        // When no packet is ready, one more page is added and the loop tries again. At the end of
        // input, readNextPage sets eosReached_ and the next pass stops.
        if (result == 0) {
            if (!readNextPage(error))
                return false;
            continue;
        }

        // A further identification header starts a chained stream, which is not decoded: this
        // stream ends where it begins.
        if (IsSpeexHeaderPacket(packet)) {
            eosReached_ = true;
            continue;
        }
        // Packets of other logical streams are skipped without being counted, as is every packet
        // when no Speex serial was found.
        if (serialNumber_ == -1 || serialNumber_ != streamState_.get()->serialno)
            continue;

        // The count includes the identification header from open. With no extra headers, packet 1
        // is skipped and packet 2 is the first audio. With 2 extra headers, audio starts at packet
        // 4.
        const std::int64_t packetIndex = oggPacketCount_++;
        // The comment packet, then the extra headers the identification header announced.
        if (packetIndex <= 1 + extraSpeexHeaderCount_)
            continue;

        // The end flag is set before decoding, so this packet's frames are still delivered, over
        // later calls if needed, but no further packet is read.
        if (packet.e_o_s)
            eosReached_ = true;
        std::uint32_t frames = 0;
        if (!decodeAudioPacket(packet, &frames, error))
            return false;
        // The block buffer now holds this packet's frames for the next pass to move out.
        buffer_.setBlockLength(frames);
    }

    framePosition_ += delivered;
    // The length becomes known only on a call that delivers nothing after the end. It then equals
    // the total of frames delivered.
    if (delivered == 0 && eosReached_)
        frameLength_ = framePosition_;
    return true;
}

bool KMROggSpeexDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    // Every frame is refused, including 0.
    Log().error("Ogg Speex streams cannot seek");
    if (error)
        *error = genericSeekError();
    return false;
}
