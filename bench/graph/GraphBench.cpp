// The audio-engine graph's render cycle against the least a cycle must do, in the same iterations:
// - a 512-frame stereo 48 kHz cycle through source node, main mixer and output node into the
//   virtual output device, against copying those frames from planar to interleaved memory
//   (target: ratio at most 3);
// - the same cycle with the source at 44.1 kHz, resampled by the mixer, against libsoxr converting
//   the same data directly (target: ratio at most 1.25).
// cycle_share is the graph's cost of one cycle as a share of the cycle's duration.

#include "platform/avfaudio/AVAudioEngine.h"
#include "platform/avfaudio/AVAudioSourceNode.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

using namespace avfaudio;
using Clock = std::chrono::steady_clock;

constexpr UInt32 kCycle = 512;
constexpr double kDeviceRate = 48000;
constexpr int kCyclesPerIteration = 64;

// A minute of a stereo tone, planar, looping.
struct Material {
    explicit Material(double rate) : frames(static_cast<std::size_t>(rate) * 4) {
        for (auto &channel : channels) {
            channel.resize(frames);
            for (std::size_t i = 0; i < frames; ++i)
                channel[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 997 * double(i) / rate));
        }
    }
    // The next frames of each channel, wrapping around.
    void read(float *const *out, std::size_t count) {
        for (std::size_t c = 0; c < 2; ++c) {
            std::size_t done = 0, at = position;
            while (done < count) {
                const std::size_t n = std::min(count - done, frames - at);
                std::memcpy(out[c] + done, channels[c].data() + at, n * sizeof(float));
                done += n;
                at = (at + n) % frames;
            }
        }
        position = (position + count) % frames;
    }
    std::size_t frames;
    std::vector<float> channels[2];
    std::size_t position = 0;
};

// An engine playing the material at its rate into a stepped virtual device at 48 kHz.
struct Graph {
    explicit Graph(double rate) : material(rate) {
        device = coreaudio::VirtualOutputDevice::make({.format = {kDeviceRate, 2, kAudioChannelLayoutTag_Stereo},
                                                       .bufferFrameSize = kCycle,
                                                       .recordingCapacity = kCycle});
        coreaudio::AudioDeviceRegistry::shared().addDevice(device);
        engine = AVAudioEngine::init();
        engine->setOutputDeviceID(device->objectID());
        auto source = AVAudioSourceNode::initWithRenderBlock(
            [this](bool *, const AudioTimeStamp *, AVAudioFrameCount frames, AudioBufferList *output) {
                float *channels[2] = {static_cast<float *>(output->mBuffers[0].mData),
                                      static_cast<float *>(output->mBuffers[1].mData)};
                material.read(channels, frames);
                return noErr;
            });
        engine->attachNode(source);
        engine->connect(source, engine->mainMixerNode(),
                        AVAudioFormat::initStandardFormatWithSampleRate(
                            rate, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo)));
        engine->prepare();
        engine->startAndReturnError();
    }
    ~Graph() {
        engine->stop();
        coreaudio::AudioDeviceRegistry::shared().removeDevice(device->objectID());
    }
    Material material;
    std::shared_ptr<coreaudio::VirtualOutputDevice> device;
    std::shared_ptr<AVAudioEngine> engine;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <typename Ours, typename Reference>
void Compare(benchmark::State &state, Ours ours, Reference reference) {
    double oursTotal = 0, referenceTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        ours();
        const double elapsed = Seconds(Clock::now() - start);
        oursTotal += elapsed;
        state.SetIterationTime(elapsed);
        start = Clock::now();
        reference();
        referenceTotal += Seconds(Clock::now() - start);
    }
    const double cycles = double(state.iterations()) * kCyclesPerIteration;
    state.counters["ratio"] = referenceTotal > 0 ? oursTotal / referenceTotal : 0;
    state.counters["cycle_share"] = oursTotal / cycles / (kCycle / kDeviceRate);
}

void CycleAtTheDeviceRate(benchmark::State &state) {
    Graph graph(kDeviceRate);
    Material material(kDeviceRate);
    std::vector<float> planar[2] = {std::vector<float>(kCycle), std::vector<float>(kCycle)};
    std::vector<float> interleaved(2 * kCycle);
    Compare(
        state, [&] { graph.device->runCycles(kCyclesPerIteration); },
        [&] {
            for (int k = 0; k < kCyclesPerIteration; ++k) {
                float *channels[2] = {planar[0].data(), planar[1].data()};
                material.read(channels, kCycle);
                for (UInt32 i = 0; i < kCycle; ++i) {
                    interleaved[2 * i] = planar[0][i];
                    interleaved[2 * i + 1] = planar[1][i];
                }
                benchmark::DoNotOptimize(interleaved.data());
            }
        });
}
BENCHMARK(CycleAtTheDeviceRate)->UseManualTime()->Unit(benchmark::kMicrosecond);

// libsoxr called directly: each cycle first takes what the resampler holds, then feeds it the
// input the rest needs, as soxr_output does (feeding ahead would pile input up inside it; and
// soxr_output itself cannot write split channels in parts).
void CycleResampledFrom44100(benchmark::State &state) {
    Graph graph(44100);
    Material material(44100);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t soxr = soxr_create(44100, kDeviceRate, 2, nullptr, &io, &quality, &runtime);
    std::vector<float> input[2] = {std::vector<float>(kCycle), std::vector<float>(kCycle)};
    std::vector<float> output[2] = {std::vector<float>(kCycle), std::vector<float>(kCycle)};
    std::size_t pending = 0, offset = 0;
    Compare(
        state, [&] { graph.device->runCycles(kCyclesPerIteration); },
        [&] {
            for (int k = 0; k < kCyclesPerIteration; ++k) {
                std::size_t done = 0;
                while (done < kCycle) {
                    const float *held[2] = {input[0].data() + offset, input[1].data() + offset};
                    float *out[2] = {output[0].data() + done, output[1].data() + done};
                    std::size_t consumed = 0, produced = 0;
                    soxr_process(soxr, held, 0, &consumed, out, kCycle - done, &produced);
                    done += produced;
                    if (done == kCycle)
                        break;
                    if (pending == 0) {
                        float *channels[2] = {input[0].data(), input[1].data()};
                        const auto wanted =
                            static_cast<std::size_t>(std::ceil((kCycle - done) * 44100.0 / kDeviceRate)) + 1;
                        material.read(channels, wanted);
                        pending = wanted;
                        offset = 0;
                    }
                    const float *in[2] = {input[0].data() + offset, input[1].data() + offset};
                    float *rest[2] = {output[0].data() + done, output[1].data() + done};
                    soxr_process(soxr, in, pending, &consumed, rest, kCycle - done, &produced);
                    pending -= consumed;
                    offset += consumed;
                    done += produced;
                }
                benchmark::DoNotOptimize(output[0].data());
            }
        });
    soxr_delete(soxr);
}
BENCHMARK(CycleResampledFrom44100)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
