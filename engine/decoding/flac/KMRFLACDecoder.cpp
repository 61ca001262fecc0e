/*
 * Decodes FLAC through a libFLAC stream decoder whose I/O callbacks read, seek, tell and measure
 * the decoder's input source, each reaching this object through the client-data pointer. open
 * resets the per-stream records, initializes libFLAC and processes the metadata so that STREAMINFO
 * and any channel-mask comment arrive, then builds a 32-bit non-interleaved processing format and
 * a frame buffer of max_blocksize frames. Decoding drains that buffer and asks libFLAC for one
 * frame at a time, which the write handler shifts into it. Handlers only record failures in
 * fields; takeCallbackRecords must follow each libFLAC call to log them and turn them into the
 * error returned.
 */
#include "engine/decoding/flac/KMRFLACDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/flac/FLACChannelLayout.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"

#include <cstring>
#include <utility>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioDecoder();
}

// libFLAC's callbacks, each answering its abort or error status when its body throws.

FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes,
                                           void *clientData) noexcept {
    return kmr::guardedCallback<KMRFLACDecoder>(
        clientData, FLAC__STREAM_DECODER_READ_STATUS_ABORT, [&](KMRFLACDecoder &decoder) {
            KMRInputSource &inputSource = *decoder.inputSource();
            std::int64_t bytesRead = 0;
            // *bytes holds the capacity on entry and the count read on return; a failed read
            // zeroes it and aborts.
            if (!decoder.callbackGuard().readBytes(inputSource, buffer, static_cast<std::int64_t>(*bytes),
                                                   &bytesRead)) {
                *bytes = 0;
                return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
            }
            *bytes = static_cast<size_t>(bytesRead);
            // Only an empty read at the end of input ends the stream; an empty read before the end
            // answers continue.
            if (bytesRead == 0 && inputSource.atEOF())
                return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        });
}

FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder *, FLAC__uint64 absoluteByteOffset,
                                           void *clientData) noexcept {
    return kmr::guardedCallback<KMRFLACDecoder>(
        clientData, FLAC__STREAM_DECODER_SEEK_STATUS_ERROR, [&](KMRFLACDecoder &decoder) {
            KMRInputSource &inputSource = *decoder.inputSource();
            // A source that cannot seek answers unsupported rather than an error.
            if (!inputSource.supportsSeeking())
                return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
            // Offsets above INT64_MAX cannot be passed to the input source and count as failed
            // seeks.
            if (absoluteByteOffset > static_cast<FLAC__uint64>(INT64_MAX) ||
                !inputSource.seekToOffset(static_cast<std::int64_t>(absoluteByteOffset)))
                return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
            return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
        });
}

FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder *, FLAC__uint64 *absoluteByteOffset,
                                           void *clientData) noexcept {
    return kmr::guardedCallback<KMRFLACDecoder>(clientData, FLAC__STREAM_DECODER_TELL_STATUS_ERROR,
                                                [&](KMRFLACDecoder &decoder) {
                                                    std::int64_t offset = 0;
                                                    // A negative offset from the source is treated as a
                                                    // failed tell rather than cast to a huge unsigned
                                                    // value.
                                                    if (!decoder.inputSource()->getOffset(&offset) || offset < 0)
                                                        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
                                                    *absoluteByteOffset = static_cast<FLAC__uint64>(offset);
                                                    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
                                                });
}

FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder *, FLAC__uint64 *streamLength,
                                               void *clientData) noexcept {
    return kmr::guardedCallback<KMRFLACDecoder>(clientData, FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR,
                                                [&](KMRFLACDecoder &decoder) {
                                                    std::int64_t length = 0;
                                                    // Negative lengths fail the same way, since the
                                                    // unsigned result could not hold them.
                                                    if (!decoder.inputSource()->getLength(&length) || length < 0)
                                                        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
                                                    *streamLength = static_cast<FLAC__uint64>(length);
                                                    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
                                                });
}

// libFLAC has no error answer here; the end of the stream stops it from reading on.
FLAC__bool eofCallback(const FLAC__StreamDecoder *, void *clientData) noexcept {
    return kmr::guardedCallback<KMRFLACDecoder>(clientData, FLAC__bool{true}, [](KMRFLACDecoder &decoder) {
        return FLAC__bool{decoder.inputSource()->atEOF()};
    });
}

FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder *decoder, const FLAC__Frame *frame,
                                             const FLAC__int32 *const buffer[], void *clientData) noexcept {
    return kmr::guardedCallback<KMRFLACDecoder>(
        clientData, FLAC__STREAM_DECODER_WRITE_STATUS_ABORT,
        [&](KMRFLACDecoder &flacDecoder) { return flacDecoder.handleFLACWrite(decoder, frame, buffer); });
}

void metadataCallback(const FLAC__StreamDecoder *decoder, const FLAC__StreamMetadata *metadata,
                      void *clientData) noexcept {
    kmr::guardedCallback<KMRFLACDecoder>(
        clientData, [&](KMRFLACDecoder &flacDecoder) { flacDecoder.handleFLACMetadata(decoder, metadata); });
}

void errorCallback(const FLAC__StreamDecoder *decoder, FLAC__StreamDecoderErrorStatus status,
                   void *clientData) noexcept {
    kmr::guardedCallback<KMRFLACDecoder>(
        clientData, [&](KMRFLACDecoder &flacDecoder) { flacDecoder.handleFLACError(decoder, status); });
}

// The platform's flags for the bit depth of lossless source data; 0 for other depths.
AudioFormatFlags sourceDepthFlags(unsigned bitsPerSample) {
    switch (bitsPerSample) {
    case 16: return kAppleLosslessFormatFlag_16BitSourceData;
    case 20: return kAppleLosslessFormatFlag_20BitSourceData;
    case 24: return kAppleLosslessFormatFlag_24BitSourceData;
    case 32: return kAppleLosslessFormatFlag_32BitSourceData;
    default: return 0;
    }
}

} // namespace

bool KMRFLACDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                     foundation::NSErrorPtr *error) {
    return kmr::testHeader(inputSource, KMRFLACDetectionSize, true, &isFLACHeader, formatIsSupported, error);
}

KMRFLACDecoder::~KMRFLACDecoder() {
    if (isOpen())
        KMRFLACDecoder::close();
}

avfaudio::AVAudioFramePosition KMRFLACDecoder::frameLength() const {
    // A STREAMINFO total of 0 means the length is unknown, reported as -1.
    return streamInfo_.total_samples == 0 ? -1 : static_cast<avfaudio::AVAudioFramePosition>(streamInfo_.total_samples);
}

bool KMRFLACDecoder::initializeFLACStreamDecoder(FLAC__StreamDecoder *decoder, foundation::NSErrorPtr *error) {
    return initializeWith(decoder, &FLAC__stream_decoder_init_stream, "FLAC__stream_decoder_init_stream", "FLAC",
                          error);
}

bool KMRFLACDecoder::initializeWith(FLAC__StreamDecoder *decoder, InitFunction initFunction,
                                    const char *initFunctionName, const char *formatName,
                                    foundation::NSErrorPtr *error) {
    // libFLAC passes only STREAMINFO to the metadata callback by default; asking for Vorbis
    // comments lets the metadata handler read the channel mask. A refusal is only logged, and the
    // mask then stays 0.
    if (!FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT))
        log().error("FLAC__stream_decoder_set_metadata_respond(FLAC__METADATA_TYPE_VORBIS_COMMENT) failed");
    // Every callback gets this object as client data, which guardedCallback turns back into the
    // decoder.
    const FLAC__StreamDecoderInitStatus status =
        initFunction(decoder, &readCallback, &seekCallback, &tellCallback, &lengthCallback, &eofCallback,
                     &writeCallback, &metadataCallback, &errorCallback, this);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        log().error(std::string(initFunctionName) + " failed: %{public}s", kmr::flac::resolvedStateString(decoder));
        if (error)
            *error = invalidFormatError(formatName);
        return false;
    }
    return true;
}

bool KMRFLACDecoder::open(foundation::NSErrorPtr *error) {
    // The base open runs first; a failure there leaves libFLAC untouched.
    if (!KMRAudioDecoder::open(error))
        return false;

    kmr::flac::StreamDecoderPtr flac = kmr::flac::makeStreamDecoder();
    if (!flac) {
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    // The records are reset before init because the metadata pass below writes them through the
    // callbacks; the zero blocksize in previousFrameHeader_ marks the first frame for the write
    // handler.
    streamInfo_ = {};
    channelMask_ = 0;
    previousFrameHeader_ = {};
    writeError_.reset();
    frameFailure_ = {};
    depthChange_.reset();
    streamErrorCount_ = 0;
    callbackGuard_.reset();
    if (!initializeFLACStreamDecoder(flac.get(), error))
        return false;

    // The metadata handler fills in the stream information and the channel mask meanwhile.
    const FLAC__bool processed = FLAC__stream_decoder_process_until_end_of_metadata(flac.get());
    // takeCallbackRecords runs first so its logs and resets happen even when processing also
    // failed; a failed read in a callback fails the open even if libFLAC reports success.
    if (!takeCallbackRecords("FLAC__stream_decoder_process_until_end_of_metadata") || !processed) {
        log().error("FLAC__stream_decoder_process_until_end_of_metadata failed: %{public}s",
                    kmr::flac::resolvedStateString(flac.get()));
        if (error)
            *error = invalidFormatError("FLAC");
        return false;
    }

    // Depths outside 4 to 32 bits are refused; the write handler's shift of 32 minus the depth
    // relies on this range.
    if (streamInfo_.bits_per_sample < 4 || streamInfo_.bits_per_sample > 32) {
        log().error("Unsupported bit depth: %u", streamInfo_.bits_per_sample);
        if (error)
            *error = unsupportedFormatError("FLAC", "The audio bit depth is not supported.");
        return false;
    }

    std::shared_ptr<avfaudio::AVAudioChannelLayout> layout =
        kmr::flac::channelLayout(channelMask_, streamInfo_.channels);

    AudioStreamBasicDescription processingDescription{};
    processingDescription.mSampleRate = streamInfo_.sample_rate;
    processingDescription.mFormatID = kAudioFormatLinearPCM;
    // Each sample takes 4 bytes with the real depth in the top bits: a 16-bit sample of 1 is
    // stored as 65536, matching the shift in handleFLACWrite.
    processingDescription.mFormatFlags =
        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh | kAudioFormatFlagIsNonInterleaved;
    processingDescription.mBytesPerPacket = 4;
    processingDescription.mFramesPerPacket = 1;
    processingDescription.mBytesPerFrame = 4;
    processingDescription.mChannelsPerFrame = streamInfo_.channels;
    processingDescription.mBitsPerChannel = streamInfo_.bits_per_sample;

    AudioStreamBasicDescription sourceDescription{};
    sourceDescription.mSampleRate = streamInfo_.sample_rate;
    sourceDescription.mFormatID = kAudioFormatFLAC;
    sourceDescription.mFormatFlags = sourceDepthFlags(streamInfo_.bits_per_sample);
    // One FLAC frame per packet, sized by the largest block STREAMINFO allows.
    sourceDescription.mFramesPerPacket = streamInfo_.max_blocksize;
    sourceDescription.mChannelsPerFrame = streamInfo_.channels;
    sourceDescription.mBitsPerChannel = streamInfo_.bits_per_sample;

    // A STREAMINFO without rate or channels (or none at all) describes no audio.
    auto processingFormat = avfaudio::AVAudioFormat::initWithStreamDescription(&processingDescription, layout);
    auto sourceFormat = avfaudio::AVAudioFormat::initWithStreamDescription(&sourceDescription, layout);
    if (!processingFormat || !sourceFormat) {
        if (error)
            *error = invalidFormatError("FLAC");
        return false;
    }
    // Capacity of max_blocksize frames; handleFLACWrite refuses any block larger than this.
    if (!frameBuffer_.allocate(processingFormat, streamInfo_.max_blocksize)) {
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    // Members are set only once every step has succeeded, so a failed open leaves flac_ unset and
    // the local decoder goes out of scope.
    framePosition_ = 0;
    flac_ = std::move(flac);
    processingFormat_ = std::move(processingFormat);
    sourceFormat_ = std::move(sourceFormat);
    // The properties mirror the STREAMINFO fields, with the MD5 signature as data.
    properties_ = foundation::Dictionary{
        {"min_blocksize", streamInfo_.min_blocksize},
        {"max_blocksize", streamInfo_.max_blocksize},
        {"min_framesize", streamInfo_.min_framesize},
        {"max_framesize", streamInfo_.max_framesize},
        {"sample_rate", streamInfo_.sample_rate},
        {"channels", streamInfo_.channels},
        {"bits_per_sample", streamInfo_.bits_per_sample},
        {"total_samples", static_cast<std::uint64_t>(streamInfo_.total_samples)},
        {"md5sum", foundation::Data(streamInfo_.md5sum, sizeof streamInfo_.md5sum)},
    };
    return true;
}

bool KMRFLACDecoder::close(foundation::NSErrorPtr *error) {
    if (flac_) {
        // A failed finish is only logged; the decoder is reset either way, and the result of close
        // is the base class's.
        if (!FLAC__stream_decoder_finish(flac_.get()))
            log().info("FLAC__stream_decoder_finish failed: %{public}s", kmr::flac::resolvedStateString(flac_.get()));
        flac_.reset();
    }
    frameBuffer_.release();
    streamInfo_ = {};
    channelMask_ = 0;
    return KMRAudioDecoder::close(error);
}

bool KMRFLACDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                      foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    avfaudio::AVAudioFrameCount delivered = 0;
    while (wanted > 0) {
        // Frames left from the last decoded block are delivered first, and a block larger than the
        // request stays pending: with 1000 frames wanted and 4096-frame blocks, the first call
        // decodes one block and delivers 1000, leaving 3096 for the next call.
        delivered += frameBuffer_.moveInto(buffer, wanted - delivered);
        if (delivered == wanted)
            break;
        // At end of stream the loop stops with fewer frames than wanted, which is still success.
        if (FLAC__stream_decoder_get_state(flac_.get()) == FLAC__STREAM_DECODER_END_OF_STREAM)
            break;
        // An aborted decoder answers yes to every further call while doing nothing.
        const FLAC__bool processed = FLAC__stream_decoder_process_single(flac_.get());
        // Three checks: the callback records, libFLAC's result, and the aborted state, which the
        // write handler causes when it refuses a frame.
        if (!takeCallbackRecords("FLAC__stream_decoder_process_single") || !processed ||
            FLAC__stream_decoder_get_state(flac_.get()) == FLAC__STREAM_DECODER_ABORTED) {
            log().error("FLAC__stream_decoder_process_single failed: %{public}s",
                        kmr::flac::resolvedStateString(flac_.get()));
            // A recorded refusal or read error is reported in preference to the generic decoding
            // error.
            if (error)
                *error = writeError_ ? writeError_ : genericDecodingError();
            return false;
        }
    }
    // Advances only by the frames actually delivered.
    framePosition_ += delivered;
    return true;
}

bool KMRFLACDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    // libFLAC delivers the frame that holds the target during the seek, starting at the target.
    frameBuffer_.clear();
    const FLAC__bool sought = FLAC__stream_decoder_seek_absolute(flac_.get(), static_cast<FLAC__uint64>(frame));
    // The callback records are taken first; a read failure during the seek fails it whatever
    // libFLAC returned.
    if (takeCallbackRecords("FLAC__stream_decoder_seek_absolute")) {
        if (sought) {
            // The block holding the target is already buffered from its target sample on, so the
            // position is exactly the frame asked for.
            framePosition_ = frame;
            return true;
        }

        // After a flush libFLAC resumes at the next frame it finds, wherever that is: decode it, so
        // that the frame position names the sample that decoding actually delivers next.
        if (FLAC__stream_decoder_get_state(flac_.get()) == FLAC__STREAM_DECODER_SEEK_ERROR) {
            log().debug("FLAC seek error, attempting re-sync");
            if (FLAC__stream_decoder_flush(flac_.get())) {
                // Anything buffered by the failed seek is dropped before resynchronising.
                frameBuffer_.clear();
                const FLAC__bool processed = FLAC__stream_decoder_process_single(flac_.get());
                // Success needs a decoded block; without one the saved header names no new
                // position.
                if (takeCallbackRecords("FLAC__stream_decoder_process_single") && processed &&
                    frameBuffer_.pendingFrames() > 0) {
                    // The write handler has just stored the header of the resynchronised frame, so
                    // this is its first sample.
                    framePosition_ =
                        static_cast<avfaudio::AVAudioFramePosition>(previousFrameHeader_.number.sample_number);
                    return true;
                }
            }
        }
    }

    // Every other path ends here with the generic seek error, and the frame position is left
    // unchanged.
    log().error("FLAC seek error: %{public}s", kmr::flac::resolvedStateString(flac_.get()));
    if (error)
        *error = genericSeekError();
    return false;
}

bool KMRFLACDecoder::takeCallbackRecords(const char *call) {
    // Stream errors are summarized with the last status: three errors log it followed by "and 2
    // more".
    if (streamErrorCount_ == 1)
        log().error("FLAC error: %{public}s", FLAC__StreamDecoderErrorStatusString[lastStreamError_]);
    else if (streamErrorCount_ > 1)
        log().error("FLAC error: %{public}s (and %u more)", FLAC__StreamDecoderErrorStatusString[lastStreamError_],
                    streamErrorCount_ - 1);
    // Reset so that each error is reported by one call only.
    streamErrorCount_ = 0;
    // A depth change is only logged; the write handler keeps decoding at the new depth within the
    // 32-bit samples.
    if (depthChange_) {
        log().debug("Change in audio bit depth from %u to %u detected", depthChange_->first, depthChange_->second);
        depthChange_.reset();
    }
    // Exchanging the kind back to none reports each refusal once, while previous and current keep
    // their values for the log.
    switch (std::exchange(frameFailure_.kind, FrameFailure::Kind::none)) {
    case FrameFailure::Kind::none: break;
    case FrameFailure::Kind::channelCountChange:
        log().error("Change in channel count from %u to %u detected", frameFailure_.previous, frameFailure_.current);
        writeError_ = unsupportedFormatError("FLAC", "Changes in channel count are not supported.");
        break;
    case FrameFailure::Kind::sampleRateChange:
        log().error("Change in sample rate from %g kHz to %g kHz detected", frameFailure_.previous / 1000.0,
                    frameFailure_.current / 1000.0);
        writeError_ = unsupportedFormatError("FLAC", "Changes in sample rate are not supported.");
        break;
    case FrameFailure::Kind::oversizedFrame:
        // Here previous holds the block size and current the bit depth, as refuse is called with
        // them.
        log().error("FLAC frame of %u %u-bit samples does not fit the stream's maximum block size %u",
                    frameFailure_.previous, frameFailure_.current, frameBuffer_.capacity());
        writeError_ = genericDecodingError();
        break;
    }
    // A failed read aborts libFLAC, and it is what the caller reports.
    foundation::NSErrorPtr readError;
    // A guard failure makes the call fail, and any error the guard supplies replaces a refusal
    // error.
    const bool failed = callbackGuard_.failed(call, &readError);
    if (readError)
        writeError_ = std::move(readError);
    return !failed;
}

FLAC__StreamDecoderWriteStatus KMRFLACDecoder::handleFLACWrite(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                               const FLAC__int32 *const buffer[]) noexcept {
    const FLAC__FrameHeader &header = frame->header;
    // The channel count of the frame buffer, fixed by open from STREAMINFO.
    const UInt32 bufferChannels = frameBuffer_.storage().mNumberBuffers;
    // A refusal records why, drops any partial block and aborts libFLAC; takeCallbackRecords turns
    // the record into an error.
    const auto refuse = [this](FrameFailure::Kind kind, unsigned previous, unsigned current) {
        frameFailure_ = {kind, previous, current};
        frameBuffer_.clear();
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    };

    // The first frame after open has nothing to be compared with.
    if (header.number.sample_number != 0 && previousFrameHeader_.blocksize != 0) {
        // Only channels and rate must stay fixed; a change of depth is only recorded, since the
        // shift below adapts to each frame.
        if (header.channels != previousFrameHeader_.channels)
            return refuse(FrameFailure::Kind::channelCountChange, previousFrameHeader_.channels, header.channels);
        if (header.sample_rate != previousFrameHeader_.sample_rate)
            return refuse(FrameFailure::Kind::sampleRateChange, previousFrameHeader_.sample_rate, header.sample_rate);
        if (header.bits_per_sample != previousFrameHeader_.bits_per_sample)
            depthChange_.emplace(previousFrameHeader_.bits_per_sample, header.bits_per_sample);
    }

    // Checked against the buffer as well, so even the first frame cannot write past its planes: a
    // 3-channel frame in a stereo stream is refused.
    if (header.channels != bufferChannels)
        return refuse(FrameFailure::Kind::channelCountChange, bufferChannels, header.channels);
    // STREAMINFO's max_blocksize sized the buffer; a frame that claims more would not fit.
    if (header.blocksize > frameBuffer_.capacity() || header.bits_per_sample == 0 || header.bits_per_sample > 32)
        return refuse(FrameFailure::Kind::oversizedFrame, header.blocksize, header.bits_per_sample);

    AudioBufferList &storage = frameBuffer_.mutableStorage();
    // Left-aligns each sample in 32 bits: 24-bit samples shift by 8 and 32-bit ones by 0, matching
    // the processing format's high alignment.
    const unsigned shift = 32 - header.bits_per_sample;
    for (unsigned channel = 0; channel < header.channels; ++channel) {
        auto *out = static_cast<std::int32_t *>(storage.mBuffers[channel].mData);
        const FLAC__int32 *in = buffer[channel];
        if (shift == 0) {
            std::memcpy(out, in, header.blocksize * sizeof(std::int32_t));
        } else {
            // The shift is done on the unsigned value so negative samples move without overflow:
            // -1 at 16 bits becomes -65536.
            for (unsigned i = 0; i < header.blocksize; ++i)
                out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(in[i]) << shift);
        }
    }
    frameBuffer_.setBlockLength(header.blocksize);
    // Stored only for accepted frames, so the next comparison and the seek resync use the last
    // frame written.
    previousFrameHeader_ = header;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void KMRFLACDecoder::handleFLACMetadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata) {
    NSParameterAssert(metadata != nullptr);
    switch (metadata->type) {
    // STREAMINFO replaces the record whole; open checks its depth, rate and channels afterwards.
    case FLAC__METADATA_TYPE_STREAMINFO: streamInfo_ = metadata->data.stream_info; break;
    case FLAC__METADATA_TYPE_VORBIS_COMMENT:
        // An empty comment block is skipped; otherwise the mask found so far is passed in, so the
        // last mask comment across blocks decides.
        if (metadata->data.vorbis_comment.num_comments > 0)
            channelMask_ = kmr::flac::channelMaskFromComments(metadata->data.vorbis_comment, channelMask_);
        break;
    default: break;
    }
}

void KMRFLACDecoder::handleFLACError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status) noexcept {
    // Errors are only counted here; takeCallbackRecords logs them once the libFLAC call returns.
    lastStreamError_ = status;
    ++streamErrorCount_;
}
