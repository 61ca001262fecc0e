#include "platform/coreaudio/pulse/StreamRenderer.h"

#include "platform/coreaudio/pulse/Context.h"
#include "platform/coreaudio/pulse/PulseOutputDevice.h"
#include "platform/coreaudio/pulse/Stream.h"
#include "platform/coreaudio/pulse/ThreadedMainloop.h"
#include "platform/os/MachTime.h"
#include "tests/support/PulseTestSupport.h"

#include <pulse/volume.h>

namespace {

using namespace pulse_tests;
using namespace coreaudio::pulse;

void Signal(void *loop) noexcept {
    static_cast<ThreadedMainloop *>(loop)->signal();
}

// A stream on a sink of the server, made as the device makes its own but corked from the start, so that
// what is written stays in it.
struct CorkedStream {
    explicit CorkedStream(const char *sink, const pa_sample_spec &spec) {
        loop = ThreadedMainloop::make();
        ThreadedMainloop::Lock lock(*loop);
        context = Context::make(*loop, "Lyrafon test");
        pa_context_set_state_callback(
            context->get(), [](pa_context *, void *userdata) noexcept { Signal(userdata); }, loop.get());
        context->connect(PA_CONTEXT_NOAUTOSPAWN);
        loop->waitFor([&] { return !PA_CONTEXT_IS_GOOD(context->state()) || context->state() == PA_CONTEXT_READY; },
                      5s);
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        stream = Stream::make(*context, "Test", spec, map);
        pa_stream_set_state_callback(
            stream->get(), [](pa_stream *, void *userdata) noexcept { Signal(userdata); }, loop.get());
        pa_cvolume volume;
        pa_cvolume_reset(&volume, spec.channels);
        stream->connectPlayback(sink, PulseOutputDevice::bufferAttributes(spec),
                                static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY),
                                volume);
        loop->waitFor([&] { return stream->state() != PA_STREAM_CREATING; }, 5s);
    }
    ~CorkedStream() {
        ThreadedMainloop::Lock lock(*loop);
        stream.reset();
        context.reset();
    }

    std::unique_ptr<ThreadedMainloop> loop;
    std::unique_ptr<Context> context;
    std::unique_ptr<Stream> stream;
};

struct Counter {
    static OSStatus render(void *context, const AudioTimeStamp &, UInt32 frames, AudioBufferList &output) noexcept {
        for (UInt32 c = 0; c < output.mNumberBuffers; ++c)
            std::fill_n(static_cast<float *>(output.mBuffers[c].mData), frames, 0.25f);
        static_cast<Counter *>(context)->cycles++;
        return noErr;
    }
    int cycles = 0;
};

// Keeps the first cycle's time stamp.
struct FirstStamp {
    static OSStatus render(void *context, const AudioTimeStamp &time, UInt32 frames, AudioBufferList &output) noexcept {
        for (UInt32 c = 0; c < output.mNumberBuffers; ++c)
            std::fill_n(static_cast<float *>(output.mBuffers[c].mData), frames, 0.0f);
        auto &first = *static_cast<FirstStamp *>(context);
        if (!first.stamped)
            first.time = time;
        first.stamped = true;
        return noErr;
    }
    AudioTimeStamp time{};
    bool stamped = false;
};

class StreamRendererTest : public PulseTest {};

// The first request of a new stream asks for its whole target length; the stream plays from the start
// length on while it fills, a start length further at each request, until it holds all that was asked for.
TEST_F(StreamRendererTest, AStreamFillsAStartLengthFurtherAtEachRequest) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    CorkedStream corked("lyrafon_a", spec);
    ASSERT_TRUE(corked.stream && corked.stream->state() == PA_STREAM_READY);
    Counter counter;
    StreamRenderer renderer(Counter::render, &counter, 2, 48000, 1920);
    ThreadedMainloop::Lock lock(*corked.loop);
    // A request is answered once the server has told the stream's timing.
    pa_operation_unref(pa_stream_update_timing_info(
        corked.stream->get(), [](pa_stream *, int, void *loop) noexcept { Signal(loop); }, corked.loop.get()));
    ASSERT_TRUE(corked.loop->waitFor([&] { return pa_stream_get_timing_info(corked.stream->get()) != nullptr; }, 5s));
    // What the server asks for: the target length, then a minimum request more at each request.
    std::size_t asked = 9600;
    std::vector<UInt64> answers;
    for (int request = 0; request < 10; ++request, asked += 960) {
        const UInt64 before = renderer.framesWritten();
        renderer.writeRequested(corked.stream->get(), (asked - before) * pa_frame_size(&spec));
        answers.push_back(renderer.framesWritten() - before);
    }
    // The tenth request finds the stream filled but for what the server asked for since.
    EXPECT_EQ(answers, (std::vector<UInt64>{1920, 1920, 1920, 1920, 1920, 1920, 1920, 1920, 1920, 960}));
}

// A request that comes before the server has told the stream's timing is answered once it has, the first
// frame stamped to be heard once the sink has played what it holds ahead of it. A null sink just loaded
// holds a long block then, which it plays before it takes anything from a new stream.
TEST_F(StreamRendererTest, TheFirstRequestIsAnsweredOnceTheServerHasToldWhenItsFramesAreHeard) {
    const TemporarySink idle("lyrafon_idle", "Lyrafon-Idle", 48000, false);
    ASSERT_TRUE(idle.loaded());
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    CorkedStream corked(idle.name().c_str(), spec);
    ASSERT_TRUE(corked.stream && corked.stream->state() == PA_STREAM_READY);
    FirstStamp first;
    ThreadedMainloop::Lock lock(*corked.loop);
    StreamRenderer renderer(FirstStamp::render, &first, 2, 48000, 1920);
    const UInt64 asked = mach_absolute_time();
    renderer.writeRequested(corked.stream->get(), 9600 * pa_frame_size(&spec));
    EXPECT_EQ(renderer.framesWritten(), 0U);
    // Answered after the renderer's own request for the timing, which the server answers first.
    struct Told {
        ThreadedMainloop *loop;
        bool told = false;
    } told{corked.loop.get()};
    pa_operation_unref(pa_stream_update_timing_info(
        corked.stream->get(),
        [](pa_stream *, int, void *userdata) noexcept {
            auto &told = *static_cast<Told *>(userdata);
            told.told = true;
            told.loop->signal();
        },
        &told));
    ASSERT_TRUE(corked.loop->waitFor([&] { return told.told; }, 5s));
    ASSERT_GT(renderer.framesWritten(), 0U);
    const pa_timing_info *timing = pa_stream_get_timing_info(corked.stream->get());
    ASSERT_TRUE(timing);
    EXPECT_EQ(first.time.mSampleTime, 0.0);
    EXPECT_GE((double(first.time.mHostTime) - double(asked)) / 1e9, double(timing->sink_usec) / 1e6 - 0.05);
}

} // namespace
