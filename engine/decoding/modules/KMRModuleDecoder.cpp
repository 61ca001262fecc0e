/*
 * Renders tracker modules through DUMB over the decoder's input source. open fixes the output
 * formats, records where the module starts and calls openDecoder. openDecoder sniffs the header,
 * runs structural checks through a seek-and-read helper, rewinds, then builds a DUMB file whose
 * callbacks read the input source through this decoder, reads the module and measures its play
 * with a second renderer. decodeIntoBuffer renders in chunks into the interleaved buffer.
 * seekToFrame renders forward and discards, rebuilding from the start offset when going backward
 * or when closed. The callback guard, reset before the checks, carries read failures and throws in
 * callbacks back to the call that set them off.
 */
#include "engine/decoding/modules/KMRModuleDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/modules/lib/DumbModuleReader.h"

#include <algorithm>
#include <array>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioDecoder();
}

constexpr double kSampleRate = 65536;
constexpr AudioFormatID kAudioFormatModule = FourCC("MOD ");

// DUMB's file-system callbacks, with the decoder as the file.

// Runs the body of a DUMB file-system callback on the decoder's input source.
template <typename Body>
auto Guarded(void *f, std::invoke_result_t<Body &, KMRInputSource &> failure, Body &&body) noexcept {
    // The failure value takes the body's result type, so each callback's failure literal must
    // match what its body returns.
    return kmr::guardedCallback<KMRModuleDecoder>(
        f, failure, [&](KMRModuleDecoder &decoder) { return body(*decoder.inputSource()); });
}

// Moves forward n bytes from the current offset: 0 on success, 1 when the offset cannot be read,
// the sum overflows or the seek fails. For example, at offset 100 with n 28 it seeks to 128.
int skipCallback(void *f, long n) noexcept {
    return Guarded(f, 1, [&](KMRInputSource &inputSource) {
        std::int64_t offset = 0;
        if (!inputSource.getOffset(&offset) || __builtin_add_overflow(offset, n, &offset) ||
            !inputSource.seekToOffset(offset))
            return 1;
        return 0;
    });
}

// DUMB's readers take a failed read for the end of the module: the decoder's guard tells the two apart.

int getcCallback(void *f) noexcept {
    // Reads through the guard so that a failing read is recorded; the byte comes back as 0 to 255,
    // and -1 marks both the end and a failure.
    return kmr::guardedCallback<KMRModuleDecoder>(f, -1, [](KMRModuleDecoder &decoder) {
        std::uint8_t byte = 0;
        std::int64_t bytesRead = 0;
        if (!decoder.callbackGuard().readBytes(*decoder.inputSource(), &byte, 1, &bytesRead) || bytesRead != 1)
            return -1;
        return int{byte};
    });
}

// A negative count is refused; otherwise the bytes actually read are returned, which can be fewer
// than n.
long getncCallback(char *ptr, long n, void *f) noexcept {
    return kmr::guardedCallback<KMRModuleDecoder>(f, -1L, [&](KMRModuleDecoder &decoder) {
        std::int64_t bytesRead = 0;
        if (n < 0 || !decoder.callbackGuard().readBytes(*decoder.inputSource(), ptr, n, &bytesRead))
            return -1L;
        return static_cast<long>(bytesRead);
    });
}

// Nothing to release: f is the decoder itself, which keeps its input source.
void closeCallback(void *f) noexcept {
    NSParameterAssert(f != NULL);
}

} // namespace

bool KMRModuleDecoder::testInputSource(KMRInputSource &, KMRTernaryTruthValue *formatIsSupported,
                                       foundation::NSErrorPtr *) {
    NSParameterAssert(formatIsSupported != nullptr);
    *formatIsSupported = KMRTernaryTruthValueUnknown;
    return true;
}

// The qualified call runs this class's close, so the DUMB handles go before the base close.
KMRModuleDecoder::~KMRModuleDecoder() {
    if (isOpen())
        KMRModuleDecoder::close();
}

bool KMRModuleDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error))
        return false;

    // Interleaved 16-bit stereo, the layout duh_render writes with 16 bits and the two channels
    // the renderer is started with.
    auto processingFormat =
        avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatInt16, kSampleRate, 2, true);
    AudioStreamBasicDescription sourceDescription{};
    sourceDescription.mFormatID = kAudioFormatModule;
    sourceDescription.mSampleRate = kSampleRate;
    sourceDescription.mChannelsPerFrame = 2;
    auto sourceFormat = avfaudio::AVAudioFormat::initWithStreamDescription(&sourceDescription);
    // Both formats are built before either member is set, so a failure leaves the members
    // unchanged.
    if (!processingFormat || !sourceFormat) {
        if (error)
            *error = genericInternalError();
        return false;
    }
    processingFormat_ = std::move(processingFormat);
    sourceFormat_ = std::move(sourceFormat);

    // The module starts wherever the source stands now; the checks, reloads and seeks all measure
    // from this offset.
    if (!inputSource_->getOffset(&startOffset_, error))
        return false;
    return openDecoder(error);
}

bool KMRModuleDecoder::openDecoder(foundation::NSErrorPtr *error) {
    // DUMB's files cannot go back, so what is checked before DUMB reads the module is read from
    // the input source, which is then rewound for the reader.
    std::array<std::uint8_t, kmr::dumb::kModuleHeaderLength> header{};
    std::int64_t headerLength = 0;
    if (!inputSource_->readBytes(header.data(), static_cast<std::int64_t>(header.size()), &headerLength, error))
        return false;
    const auto headerSize = static_cast<std::size_t>(headerLength);
    // A short read still works: a signature that does not fit the bytes read fails to match, so
    // the type falls to MOD.
    const kmr::dumb::ModuleType type = kmr::dumb::moduleTypeOfHeader(header.data(), headerSize);
    // A read that fails here is reported once the checks are done, as one in DUMB's reader is.
    callbackGuard_.reset();
    // Reads count bytes at an offset from the module's start. It fails when the sum overflows, the
    // seek fails or fewer bytes arrive, and a read error is kept by the guard.
    const auto readAt = [this](std::int64_t offset, std::uint8_t *buffer, std::size_t count) {
        std::int64_t position = 0;
        std::int64_t bytesRead = 0;
        return !__builtin_add_overflow(startOffset_, offset, &position) && inputSource_->seekToOffset(position) &&
               callbackGuard_.readBytes(*inputSource_, buffer, static_cast<std::int64_t>(count), &bytesRead) &&
               bytesRead == static_cast<std::int64_t>(count);
    };
    std::int64_t sourceLength = 0;
    if (!inputSource_->getLength(&sourceLength, error))
        return false;
    const auto &url = inputSource_->url();
    // MOD rests on the extension alone. The other types must pass the tempo, row and sample checks
    // in that order, and the first failure skips the rest. The sample checks get the bytes from
    // the module's start to the end: a 10,000-byte source with the module at 2,000 gives 8,000.
    const bool readable = type == kmr::dumb::ModuleType::mod
                              ? url && kmr::detail::lowercase(url->pathExtension()) == "mod"
                              : kmr::dumb::hasInitialTempo(type, header.data(), headerSize) &&
                                    kmr::dumb::patternsHaveRows(type, readAt) &&
                                    kmr::dumb::samplesFitModule(type, readAt, sourceLength - startOffset_);
    // The rewind comes before any verdict, so DUMB's reader starts at the module's first byte.
    if (!inputSource_->seekToOffset(startOffset_, error))
        return false;
    // A read error outranks the format verdict, since a check cut short by it proves nothing about
    // the data.
    if (foundation::NSErrorPtr readError; callbackGuard_.failed("the module checks", &readError)) {
        if (error)
            *error = readError;
        return false;
    }
    if (!readable) {
        if (error)
            *error = invalidFormatError("Module");
        return false;
    }

    // open stays null, because dumbfile_open_ex hands DUMB this decoder as an already open file.
    dfs_ = DUMBFILE_SYSTEM{
        .open = nullptr,
        .skip = &skipCallback,
        .getc = &getcCallback,
        .getnc = &getncCallback,
        .close = &closeCallback,
    };
    kmr::dumb::FilePtr df(dumbfile_open_ex(this, &dfs_));
    if (!df) {
        log().error("dumbfile_open_ex failed");
        if (error)
            *error = genericInternalError();
        return false;
    }

    kmr::dumb::DuhPtr duh = kmr::dumb::readModule(df.get(), type);
    // A callback that threw or failed a read invalidates the module even when DUMB returned one,
    // since DUMB takes a failed read for the end of the data.
    if (callbackGuard_.failed("DUMB's module reader") || !duh) {
        if (error)
            *error = invalidFormatError("Module");
        return false;
    }

    // One renderer plays the module through to find its length, the other renders it.
    kmr::dumb::SigRendererPtr dsr = kmr::dumb::startRenderer(duh.get());
    // The second renderer is started only when the first exists, so this one test covers both.
    kmr::dumb::SigRendererPtr lengthRenderer = dsr ? kmr::dumb::startRenderer(duh.get()) : nullptr;
    if (!lengthRenderer) {
        log().error("duh_start_sigrenderer failed");
        if (error)
            *error = invalidFormatError("Module");
        return false;
    }
    // A module that loops after three minutes measures 65,536 × 180 = 11,796,480 frames.
    const long length = kmr::dumb::playLength(lengthRenderer.get(), kMaximumFrameLength);
    if (length < 0) {
        log().error("Error measuring module: it plays for more than %ld frames", kMaximumFrameLength);
        if (error)
            *error = invalidFormatError("Module");
        return false;
    }

    // Nothing is stored until every step has succeeded.
    framePosition_ = 0;
    frameLength_ = length;
    // Replaced in this order, an earlier renderer ends before the module it renders is unloaded.
    dsr_ = std::move(dsr);
    duh_ = std::move(duh);
    df_ = std::move(df);
    return true;
}

void KMRModuleDecoder::closeDecoder() noexcept {
    // The renderer ends before its module is unloaded, and the module is unloaded before its file
    // closes.
    dsr_.reset();
    duh_.reset();
    df_.reset();
}

bool KMRModuleDecoder::close(foundation::NSErrorPtr *error) {
    closeDecoder();
    return KMRAudioDecoder::close(error);
}

bool KMRModuleDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                        foundation::NSErrorPtr *) {
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    // Interleaved stereo, so one pointer serves both channels and rendered frame r begins at
    // sample 2r.
    SInt16 *samples = buffer.int16ChannelData()[0];
    avfaudio::AVAudioFrameCount rendered = 0;
    // Without a renderer (a reload after a backward seek failed) there is nothing to render.
    while (dsr_ && rendered < wanted) {
        // For example, 1,200 wanted frames are rendered as 512, 512 and 176.
        const long count = std::min<long>(wanted - rendered, kRenderFrames);
        const long chunk = duh_render(dsr_.get(), 16, 0, 1.0f, 1.0f, count, samples + 2 * std::size_t{rendered});
        // Nothing rendered means the renderer has reached its end; the buffer then holds fewer
        // frames than were asked for.
        if (chunk <= 0)
            break;
        rendered += static_cast<avfaudio::AVAudioFrameCount>(chunk);
    }
    buffer.setFrameLength(rendered);
    framePosition_ += rendered;
    return true;
}

bool KMRModuleDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    // A DUMB renderer only moves forward, so going back means rebuilding. A closed decoder, as
    // after a failed rebuild, is rebuilt too.
    if (framePosition_ > frame || !isOpen()) {
        closeDecoder();
        if (!inputSource_->seekToOffset(startOffset_, error) || !openDecoder(error))
            return false;
    }
    if (frame > framePosition_)
        duh_sigrenderer_generate_samples(dsr_.get(), 1.0f, 1.0f, frame - framePosition_, nullptr);
    framePosition_ = frame;
    return true;
}
