/*
 * Tests for KMRAudioRegionDecoder, which plays a window of another decoder's frames one or more
 * times. RampDecoder is the wrapped decoder: each sample equals its frame number, and it logs
 * every decode request and seek, so tests can check both what the region delivers and which frames
 * it asked for. Fixture wires a RampDecoder into a region decoder and drains it with decodeAll.
 * Each test opens the region before decoding or seeking and covers chunking, rewinding between
 * passes, seeking into a pass, invalid regions, short streams and error pass-through.
 */
#include "engine/decoding/KMRAudioRegionDecoder.h"

#include "engine/decoding/KMRAudioDecoder.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

using avfaudio::AVAudioFrameCount;
using avfaudio::AVAudioFramePosition;
using foundation::NSErrorPtr;
using Region = KMRAudioRegionDecoder::Region;

namespace {

// A mono stream whose sample n is the value n, so every delivered frame shows where it came from.
class RampDecoder final : public KMRPCMDecoding {
public:
    // claimedLength: what frameLength answers; actualLength: where the samples really end.
    RampDecoder(std::int64_t claimedLength, std::int64_t actualLength)
        : claimedLength_(claimedLength), actualLength_(actualLength) {}
    // Delegating constructor for a stream that is exactly as long as it claims.
    explicit RampDecoder(std::int64_t length) : RampDecoder(length, length) {}

    std::shared_ptr<KMRInputSource> inputSource() const override { return nullptr; }
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat() const override { return format_; }
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat() const override { return format_; }
    bool decodingIsLossless() const override { return true; }
    std::optional<foundation::Dictionary> properties() const override { return std::nullopt; }
    bool isOpen() const override { return open_; }
    // A test clears seekable to check that open rejects a decoder that cannot seek.
    bool supportsSeeking() const override { return seekable; }
    bool open(NSErrorPtr * = nullptr) override {
        open_ = true;
        ++opens;
        return true;
    }
    // closes lets a test check that a region whose open fails has closed the wrapped decoder
    // exactly once.
    bool close(NSErrorPtr * = nullptr) override {
        open_ = false;
        ++closes;
        return true;
    }
    bool decodeIntoBuffer(avfaudio::AVAudioBuffer &, NSErrorPtr * = nullptr) override { return false; }
    std::string description() const override { return "<RampDecoder>"; }

    AVAudioFramePosition framePosition() const override { return position_; }
    AVAudioFramePosition frameLength() const override { return claimedLength_; }
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, AVAudioFrameCount frameLength,
                          NSErrorPtr *error = nullptr) override {
        // The request is logged before the failure check, so a failing call still appears in
        // requests.
        requests.push_back({position_, frameLength});
        // The frame length is reset first, so a failing call leaves an empty buffer.
        buffer.setFrameLength(0);
        if (failDecode) {
            if (error)
                *error = foundation::posixError(EIO);
            return false;
        }
        // Delivers the smallest of the requested count, the buffer capacity and the frames left
        // before actualLength_. For example, at position 600 with actualLength_ 700, a request of
        // 512 yields 100. At or past the end it yields 0, which is how a stream shorter than
        // frameLength() ends early.
        const auto count = static_cast<AVAudioFrameCount>(std::min<std::int64_t>(
            {frameLength, buffer.frameCapacity(), std::max<std::int64_t>(0, actualLength_ - position_)}));
        for (AVAudioFrameCount i = 0; i < count; ++i)
            buffer.floatChannelData()[0][i] = static_cast<float>(position_ + i);
        buffer.setFrameLength(count);
        position_ += count;
        return true;
    }
    // The target is logged even when failSeek makes the seek fail, and a failed seek leaves
    // position_ unchanged.
    bool seekToFrame(AVAudioFramePosition frame, NSErrorPtr *error = nullptr) override {
        seeks.push_back(frame);
        if (failSeek) {
            if (error)
                *error = foundation::posixError(EIO);
            return false;
        }
        position_ = frame;
        return true;
    }

    // One decode call as seen by the wrapped decoder: the stream position where it started and the
    // count asked for, not the count delivered.
    struct Request {
        std::int64_t position;
        AVAudioFrameCount count;
    };
    std::vector<Request> requests;
    std::vector<std::int64_t> seeks;
    bool seekable = true;
    bool failSeek = false;
    bool failDecode = false;
    int opens = 0;
    int closes = 0;

private:
    // The 44.1 kHz mono standard format is used as both source and processing format, so channel 0
    // read through floatChannelData()[0] holds every sample.
    std::shared_ptr<avfaudio::AVAudioFormat> format_ =
        avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(44100, 1);
    std::int64_t claimedLength_;
    std::int64_t actualLength_;
    std::int64_t position_ = 0;
    bool open_ = false;
};

struct Fixture {
    // ramp is declared before region, so this->ramp is already initialized from the moved
    // parameter when initWithDecoder receives it; the parameter itself is moved-from by then.
    explicit Fixture(std::shared_ptr<RampDecoder> ramp, Region region)
        : ramp(std::move(ramp)), region(KMRAudioRegionDecoder::initWithDecoder(this->ramp, region)) {}

    std::shared_ptr<avfaudio::AVAudioPCMBuffer> buffer(AVAudioFrameCount capacity) const {
        return avfaudio::AVAudioPCMBuffer::initWithPCMFormat(ramp->processingFormat(), capacity);
    }

    // The frame counts of successive decode calls with buffers of the capacity, up to the first
    // call that delivers nothing (at most limit calls), and every sample delivered.
    std::vector<AVAudioFrameCount> decodeAll(AVAudioFrameCount capacity, std::vector<float> *samples = nullptr,
                                             int limit = 100) {
        // One buffer is reused across calls, so samples must be copied out before the next call
        // overwrites them.
        auto destination = buffer(capacity);
        std::vector<AVAudioFrameCount> counts;
        for (int call = 0; call < limit; ++call) {
            NSErrorPtr error;
            // Every call must succeed. A call that delivers nothing is treated as the end, and its
            // 0 stays as the last entry of counts.
            EXPECT_TRUE(region->decodeIntoBuffer(*destination, capacity, &error));
            counts.push_back(destination->frameLength());
            if (samples)
                samples->insert(samples->end(), destination->floatChannelData()[0],
                                destination->floatChannelData()[0] + destination->frameLength());
            if (destination->frameLength() == 0)
                break;
        }
        return counts;
    }

    std::shared_ptr<RampDecoder> ramp;
    std::shared_ptr<KMRAudioRegionDecoder> region;
};

} // namespace

// initialFrames(1000) covers frames 0 to 999. The region asks the wrapped decoder for 512 frames
// first, even though the buffer holds 4096, and clips the second request to 1000 − 512 = 488, so
// nothing past frame 999 is read.
TEST(KMRAudioRegionDecoderTests, InitialRegionIsDeliveredInChunksThatNeverPassItsEnd) {
    Fixture f(std::make_shared<RampDecoder>(44100), Region::initialFrames(1000));
    EXPECT_FALSE(f.region->isOpen());
    // Before open, the start frame is not yet resolved and reads as -1.
    EXPECT_EQ(f.region->actualStartFrame(), -1);
    ASSERT_TRUE(f.region->open());
    EXPECT_EQ(f.region->frameLength(), 1000);
    EXPECT_EQ(f.region->actualStartFrame(), 0);

    std::vector<float> samples;
    EXPECT_EQ(f.decodeAll(4096, &samples), (std::vector<AVAudioFrameCount>{1000, 0}));
    ASSERT_EQ(samples.size(), 1000U);
    EXPECT_EQ(samples.front(), 0.0F);
    EXPECT_EQ(samples.back(), 999.0F);
    ASSERT_EQ(f.ramp->requests.size(), 2U);
    EXPECT_EQ(f.ramp->requests[0].count, 512U);
    EXPECT_EQ(f.ramp->requests[1].count, 488U);
    EXPECT_EQ(f.region->framePosition(), 1000);
    // A single play-through counts as one completed loop.
    EXPECT_EQ(f.region->completedLoops(), 1);
}

TEST(KMRAudioRegionDecoderTests, RepeatedRegionRewindsBetweenPasses) {
    for (AVAudioFrameCount capacity : {4096U, 600U}) {
        SCOPED_TRACE(capacity);
        // Region{100, -1, 1} starts at 100 and runs to the stream end: 1100 − 100 = 1000 frames,
        // played 1 + 1 = 2 times, so frameLength() is 2000. Opening seeks once to frame 100.
        Fixture f(std::make_shared<RampDecoder>(1100), Region{100, -1, 1});
        ASSERT_TRUE(f.region->open());
        EXPECT_EQ(f.region->actualFrameLength(), 1000);
        EXPECT_EQ(f.region->frameLength(), 2000);
        EXPECT_EQ(f.ramp->seeks, (std::vector<std::int64_t>{100}));

        std::vector<float> samples;
        const auto counts = f.decodeAll(capacity, &samples);
        // With 600-frame buffers, the second call spans the pass boundary (400 frames of pass one,
        // then 200 after the rewind), and the last call gets the remaining 2000 − 1800 = 200.
        if (capacity == 600)
            EXPECT_EQ(counts, (std::vector<AVAudioFrameCount>{600, 600, 600, 200, 0}));
        else
            EXPECT_EQ(counts, (std::vector<AVAudioFrameCount>{2000, 0}));
        ASSERT_EQ(samples.size(), 2000U);
        // Index 999 is the last frame of the first pass (stream frame 1099), and index 1000 is
        // frame 100 again, which shows the rewind.
        EXPECT_EQ(samples[999], 1099.0F);
        EXPECT_EQ(samples[1000], 100.0F);
        EXPECT_EQ(f.ramp->seeks, (std::vector<std::int64_t>{100, 100}));
        // The region is done: the position is its whole length, not a pass beyond it.
        EXPECT_EQ(f.region->framePosition(), 2000);
        // No request reaches past the stream's 1100 frames, even across a pass boundary.
        for (const auto &request : f.ramp->requests)
            EXPECT_LE(request.position + request.count, 1100);
    }
}

TEST(KMRAudioRegionDecoderTests, PositionAfterTheLastPassIsTheLength) {
    // repeating(0) plays the whole 1000-frame stream once; afterwards framePosition and
    // frameOffset both equal 1000.
    Fixture f(std::make_shared<RampDecoder>(1000), Region::repeating(0));
    ASSERT_TRUE(f.region->open());
    EXPECT_EQ(f.decodeAll(4096), (std::vector<AVAudioFrameCount>{1000, 0}));
    EXPECT_EQ(f.region->framePosition(), 1000);
    EXPECT_EQ(f.region->frameOffset(), 1000);
}

TEST(KMRAudioRegionDecoderTests, FinalFramesAndRegionsThatDoNotFit) {
    // finalFrames(1000) on 44100 frames resolves to start 44100 − 1000 = 43100, and frameOffset
    // reads 0 right after open.
    Fixture last(std::make_shared<RampDecoder>(44100), Region::finalFrames(1000));
    ASSERT_TRUE(last.region->open());
    EXPECT_EQ(last.region->actualStartFrame(), 43100);
    EXPECT_EQ(last.region->frameOffset(), 0);

    struct Case {
        Region region;
        std::string log;
    };
    // Each case must fail open with code 3 and an error log naming the bad value. 50000 final
    // frames exceed the stream, start 44100 equals the length so no frame is left, and 44000 + 101
    // = 44101 runs one frame past the end.
    const Case cases[] = {
        {Region::finalFrames(50000), "Invalid requested audio region frame length 50000"},
        {Region{44100, 10, 0}, "Invalid requested audio region start frame 44100"},
        {Region{44000, 101, 0}, "Invalid requested audio region frame length 101"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log);
        Fixture f(std::make_shared<RampDecoder>(44100), c.region);
        oslog::CaptureSink log;
        NSErrorPtr error;
        EXPECT_FALSE(f.region->open(&error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
        EXPECT_EQ(error->code(), 3);
        EXPECT_EQ(error->localizedDescription(), "An internal decoder error occurred.");
        EXPECT_TRUE(log.contains(oslog::Level::error, c.log));
        // A failed open leaves neither the region nor the wrapped decoder open.
        EXPECT_FALSE(f.ramp->isOpen());
        EXPECT_FALSE(f.region->isOpen());
    }
}

TEST(KMRAudioRegionDecoderTests, WrappedDecoderMustSeekAndKnowItsLength) {
    auto unseekable = std::make_shared<RampDecoder>(1000);
    unseekable->seekable = false;
    // A frameLength of -1 gives no usable length, even though 1000 frames are really there.
    auto unknownLength = std::make_shared<RampDecoder>(-1, 1000);
    for (const auto &[ramp, log] :
         {std::pair{unseekable, "Cannot open AudioRegionDecoder with non-seekable decoder <RampDecoder>"},
          std::pair{unknownLength, "Invalid frame length from <RampDecoder>"}}) {
        Fixture f(ramp, Region::initialFrames(10));
        oslog::CaptureSink capture;
        NSErrorPtr error;
        EXPECT_FALSE(f.region->open(&error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), 3);
        EXPECT_TRUE(capture.contains(oslog::Level::error, log));
        // Even when open fails, the wrapped decoder ends up closed exactly once.
        EXPECT_EQ(ramp->closes, 1);
    }
}

TEST(KMRAudioRegionDecoderTests, SeekPicksAPassAndAnOffset) {
    // Region{100, 1000, 1} spans stream frames 100 to 1099, played twice for 2000 frames. Seeking
    // to 1500 lands in pass 1500 / 1000 = 1 at offset 500, so the wrapped decoder moves to 100 +
    // 500 = 600 and 500 frames remain.
    Fixture f(std::make_shared<RampDecoder>(1100), Region{100, 1000, 1});
    ASSERT_TRUE(f.region->open());
    ASSERT_TRUE(f.region->seekToFrame(1500));
    EXPECT_EQ(f.ramp->framePosition(), 600);
    EXPECT_EQ(f.region->completedLoops(), 1);
    EXPECT_EQ(f.region->framePosition(), 1500);
    EXPECT_EQ(f.decodeAll(4096), (std::vector<AVAudioFrameCount>{500, 0}));

    NSErrorPtr error;
    // 2000 equals frameLength(), one past the last frame, so the seek is refused with POSIX EINVAL
    // and an empty userInfo.
    EXPECT_FALSE(f.region->seekToFrame(2000, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), EINVAL);
    EXPECT_TRUE(error->userInfo().empty());

    // A failed seek of the wrapped decoder leaves the pass alone.
    ASSERT_TRUE(f.region->seekToFrame(200));
    f.ramp->failSeek = true;
    EXPECT_FALSE(f.region->seekToFrame(1200, &error));
    EXPECT_EQ(f.region->completedLoops(), 0);
}

TEST(KMRAudioRegionDecoderTests, EndlessRepetition) {
    // repeating(-1) never ends, so frameLength() reports the int64 maximum and decodeAll is capped
    // at 5 calls. 5 × 1000 = 5000 frames of a 300-frame stream make 16 full passes (4800 frames)
    // plus 200, hence 16 completed loops.
    Fixture f(std::make_shared<RampDecoder>(300), Region::repeating(-1));
    ASSERT_TRUE(f.region->open());
    EXPECT_EQ(f.region->frameLength(), std::numeric_limits<std::int64_t>::max());
    const auto counts = f.decodeAll(1000, nullptr, 5);
    EXPECT_EQ(counts, (std::vector<AVAudioFrameCount>(5, 1000)));
    EXPECT_EQ(f.region->completedLoops(), 16);
    EXPECT_EQ(f.region->framePosition(), 5000);
}

TEST(KMRAudioRegionDecoderTests, StreamShorterThanItClaimsEndsTheRegion) {
    // The stream says 1000 frames but ends after 700: the region ends there, without repeating.
    Fixture f(std::make_shared<RampDecoder>(1000, 700), Region::repeating(-1));
    ASSERT_TRUE(f.region->open());
    // The first call gets 600 frames and the second the remaining 100; the third call delivers
    // nothing.
    EXPECT_EQ(f.decodeAll(600), (std::vector<AVAudioFrameCount>{600, 100, 0}));
    // Once ended, later calls keep delivering nothing, and no rewind seek is ever issued.
    EXPECT_EQ(f.decodeAll(600), (std::vector<AVAudioFrameCount>{0}));
    EXPECT_EQ(f.ramp->seeks.size(), 0U);

    // A seek starts decoding again.
    ASSERT_TRUE(f.region->seekToFrame(650));
    // From 650, only the 50 real frames before 700 remain.
    EXPECT_EQ(f.decodeAll(600), (std::vector<AVAudioFrameCount>{50, 0}));
}

TEST(KMRAudioRegionDecoderTests, ErrorsOfTheWrappedDecoderPassThrough) {
    Fixture f(std::make_shared<RampDecoder>(1000), Region::initialFrames(100));
    ASSERT_TRUE(f.region->open());
    // Failing only after open checks that a decode error reaches the caller with the wrapped
    // decoder's EIO code.
    f.ramp->failDecode = true;
    auto buffer = f.buffer(64);
    NSErrorPtr error;
    EXPECT_FALSE(f.region->decodeIntoBuffer(*buffer, 64, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), EIO);

    // close also closes the wrapped decoder, even after a failed decode.
    EXPECT_TRUE(f.region->close());
    EXPECT_FALSE(f.region->isOpen());
    EXPECT_FALSE(f.ramp->isOpen());
}

TEST(KMRAudioRegionDecoderTests, DescriptionAndForwardedProperties) {
    // Region{10, 20, 3} plays 20 frames 3 + 1 = 4 times, giving frameLength() 80.
    Fixture f(std::make_shared<RampDecoder>(1000), Region{10, 20, 3});
    ASSERT_TRUE(f.region->open());
    char address[32];
    // The description embeds the object's address as %p prints it, so the expected text is built
    // the same way.
    std::snprintf(address, sizeof address, "%p", static_cast<const void *>(f.region.get()));
    EXPECT_EQ(f.region->description(),
              std::string("<KMRAudioRegionDecoder ") + address +
                  ": _decoder = <RampDecoder>, _startFrame = 10, _frameLength = 20, _repeatCount = 3>");
    EXPECT_EQ(f.region->processingFormat(), f.ramp->processingFormat());
    EXPECT_TRUE(f.region->decodingIsLossless());
    EXPECT_EQ(f.region->frameLength(), 80);
}

// The bytes "text" are not taken by any decoder, so initWithInputSource returns null with code 1
// in KMRAudioDecoderErrorDomain, unlike the code 3 for bad regions.
TEST(KMRAudioRegionDecoderTests, FileThatNoDecoderTakesGivesNoRegionDecoder) {
    NSErrorPtr error;
    EXPECT_EQ(KMRAudioRegionDecoder::initWithInputSource(
                  KMRInputSource::inputSourceWithData(foundation::Data::fromString("text")), Region::initialFrames(10),
                  &error),
              nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
    EXPECT_EQ(error->code(), 1);
}
