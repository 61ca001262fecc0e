// The engine's player playing a FLAC file to a pipe sink of the private server, side by side with
// `ffmpeg | pacat` playing the same file to the same sink in the same run (the reference: ffmpeg decodes
// to float at the sink's rate, pacat plays it):
// - FirstSound/RATE: from the play call (KMRAudioPlayer::playURL) to the first frame of a file at the rate
//   that the sink plays, against the same from starting ffmpeg and pacat; medians of seven tries each,
//   the two taking turns (target: ours within 100 ms). The player's graph starts at 44.1 kHz: a file at
//   48 kHz rebuilds it, and starts a second stream, as it starts. start_overloads counts the overloads that the
//   player's device announced from its play calls until 0.5 s after their first sound, start_gap_frames the frames of
//   silence the sink played within that half second, where the stream ran dry (target: 0 each).
// - PlayingCPU: CPU time per minute of playback of a 20 s file, from the play call to the end of audio:
//   every thread of this process but the benchmark's own and the capture's readers, against ffmpeg's
//   and pacat's together (target: ratio at most 0.75).
// - PausedCPU: this process's CPU share of one core, with the same exceptions, over 5 s paused in the
//   middle of that file, and over 5 s once stopped (target: paused within 0.1 points of stopped).
// Times are measured on the sink's own clock: the frames it played between the call and the first sound.

#include "bench/output/BenchServer.h"
#include "engine/player/KMRAudioPlayer.h"
#include "engine/player/KMRAudioPlayerDelegate.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "tests/support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace output_bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFirstSoundTrials = 7;
constexpr auto kPlayedFile = 20s;
constexpr auto kIdleMeasure = 5s;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A FLAC file of stereo 16-bit noise under a tone, made by the flac tool; its first sample is not silent.
std::optional<std::filesystem::path> MakeFLAC(const TemporaryDirectory &folder, std::chrono::seconds length,
                                              double rate = kRate) {
    const std::size_t frames = static_cast<std::size_t>(rate) * static_cast<std::size_t>(length.count());
    std::vector<std::int16_t> samples(2 * frames);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    for (std::size_t i = 0; i < frames; ++i) {
        const double tone = 12000 * std::sin(2 * M_PI * 440 * double(i) / rate);
        for (std::size_t c = 0; c < 2; ++c)
            samples[2 * i + c] = static_cast<std::int16_t>(tone + noise(random));
    }
    samples[0] = samples[1] = 1234;
    const auto wave = folder.path() / "play.wav";
    {
        std::ofstream out(wave, std::ios::binary);
        const auto put = [&](std::uint32_t value, int bytes) {
            out.write(reinterpret_cast<const char *>(&value), bytes);
        };
        const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
        out.write("RIFF", 4);
        put(36 + data, 4);
        out.write("WAVEfmt ", 8);
        put(16, 4);
        put(1, 2);
        put(2, 2);
        put(static_cast<std::uint32_t>(rate), 4);
        put(static_cast<std::uint32_t>(rate) * 4, 4);
        put(4, 2);
        put(16, 2);
        out.write("data", 4);
        put(data, 4);
        out.write(reinterpret_cast<const char *>(samples.data()), data);
    }
    const auto flac = folder.path() / "play.flac";
    const std::string command = "flac --silent --force -o '" + flac.string() + "' '" + wave.string() + "'";
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    return flac;
}

// ffmpeg decoding the file into pacat, which plays it on the sink; each by its own pid.
class Reference {
public:
    explicit Reference(const std::filesystem::path &file) {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return;
        const std::string rate = std::to_string(static_cast<int>(kRate));
        ffmpeg_ = spawn({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", file.string(), "-f",
                         "f32le", "-acodec", "pcm_f32le", "-ac", "2", "-ar", rate, "pipe:1"},
                        -1, pipe[1]);
        pacat_ = spawn({"/usr/bin/pacat", "--playback", "--raw", "--format=float32le", "--rate=" + rate, "--channels=2",
                        std::string("--device=") + kPlaySink},
                       pipe[0], -1);
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
    ~Reference() {
        for (pid_t pid : {ffmpeg_, pacat_}) {
            if (pid > 0)
                ::kill(pid, SIGKILL);
        }
        wait();
    }
    Reference(const Reference &) = delete;
    Reference &operator=(const Reference &) = delete;

    bool started() const { return ffmpeg_ > 0 && pacat_ > 0; }

    // Waits for both to end; answers the CPU seconds they used.
    double wait() {
        double cpu = 0;
        for (pid_t *pid : {&ffmpeg_, &pacat_}) {
            if (*pid <= 0)
                continue;
            int status = 0;
            rusage usage{};
            while (::wait4(*pid, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            *pid = -1;
        }
        return cpu;
    }

private:
    static pid_t spawn(std::vector<std::string> arguments, int input, int output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input >= 0)
            posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
        if (output >= 0)
            posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        std::vector<char *> argv;
        for (auto &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    pid_t ffmpeg_ = -1;
    pid_t pacat_ = -1;
};

// CPU time of this process's threads but the calling one and the capture's readers, in seconds. Threads
// that ended count through the process's total.
double PlayerCPU() {
    timespec process{}, self{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &self);
    double excluded = double(self.tv_sec) + double(self.tv_nsec) / 1e9;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream commFile(task.path() / "comm");
        std::string comm;
        std::getline(commFile, comm);
        if (comm != test_support::PulseAudioServer::kCaptureThreadName)
            continue;
        std::ifstream schedstat(task.path() / "schedstat");
        std::uint64_t onCPU = 0;
        schedstat >> onCPU;
        excluded += double(onCPU) / 1e9;
    }
    return double(process.tv_sec) + double(process.tv_nsec) / 1e9 - excluded;
}

// The delegate's end of audio and the device's overloads, awaited.
class Delegate final : public KMRAudioPlayerDelegate {
public:
    Delegate() : KMRAudioPlayerDelegate(EndOfAudio | AudioProcessingOverload) {}
    void audioPlayerEndOfAudio(KMRAudioPlayer &) override {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    void audioPlayerAudioProcessingOverload(KMRAudioPlayer &) override { overloads.fetch_add(1); }
    bool waitForEnd(std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return ended_; });
    }
    void reset() {
        std::lock_guard lock(mutex_);
        ended_ = false;
    }
    std::atomic<int> overloads{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
};

// A player on the play sink, with its delegate.
struct Stage {
    Stage() {
        const auto deadline = Clock::now() + 10s;
        while (!(device = coreaudio::AudioDeviceRegistry::shared().deviceWithUID(kPlaySink)) && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        player = KMRAudioPlayer::init();
        delegate = std::make_shared<Delegate>();
        if (player) {
            player->setDelegate(delegate);
            if (device)
                player->setOutputDeviceID(device->objectID());
        }
    }
    ~Stage() {
        if (player)
            player->stop();
    }
    bool ready() const { return device && player; }

    std::shared_ptr<coreaudio::AudioOutputDevice> device;
    std::shared_ptr<KMRAudioPlayer> player;
    std::shared_ptr<Delegate> delegate;
};

std::size_t CapturedFrames() {
    return server->capturedSampleCount(kPlaySink) / 2;
}

// The sink's clock: the frame it plays at a time, read off the capture while it grows for a while. The
// reader of the capture lags the sink by moments that vary (more on a loaded machine); the reading that
// lags least tells where the sink stands.
class SinkClock {
public:
    SinkClock() {
        const auto until = Clock::now() + 100ms;
        while (Clock::now() < until) {
            const double frames = double(CapturedFrames());
            offset_ = std::max(offset_, frames - kRate * Seconds(Clock::now().time_since_epoch()));
            std::this_thread::sleep_for(1ms);
        }
    }
    double frameAt(Clock::time_point time) const { return offset_ + kRate * Seconds(time.time_since_epoch()); }

private:
    double offset_ = -1e300;
};

// The first frame with sound at or after a frame of the capture, waiting at most the timeout for it.
std::optional<std::size_t> FirstSoundFrom(std::size_t frame, std::chrono::milliseconds timeout = 10s) {
    std::optional<std::size_t> found;
    server->waitForCapture(
        kPlaySink, 2 * frame,
        [&](const std::vector<float> &played) {
            const auto loud = std::find_if(played.begin(), played.end(), [](float s) { return s != 0.0f; });
            if (loud == played.end())
                return false;
            found = frame + static_cast<std::size_t>(loud - played.begin()) / 2;
            return true;
        },
        timeout);
    return found;
}

// Waits until the sink has played a stretch of silence after what came before: what was played is out.
void WaitForQuiet() {
    const std::size_t from = CapturedFrames();
    server->waitForCapture(
        kPlaySink, 2 * from,
        [](const std::vector<float> &played) {
            constexpr std::size_t kQuiet = static_cast<std::size_t>(kRate / 5);
            if (played.size() < 2 * kQuiet)
                return false;
            return std::all_of(played.end() - 2 * kQuiet, played.end(), [](float s) { return s == 0.0f; });
        },
        5s);
}

void FirstSound(benchmark::State &state) {
    TemporaryDirectory folder("lyrafon-bench-");
    const auto file = MakeFLAC(folder, 3s, double(state.range(0)));
    Stage stage;
    if (!file || !stage.ready()) {
        state.SkipWithError("The fixture, the sink or the player could not be made");
        return;
    }
    const auto url = foundation::URL::fileURL(file->string());
    for (auto _ : state) {
        std::vector<double> ours, reference;
        int overloads = 0;
        std::size_t gaps = 0;
        for (int trial = 0; trial < 2 * kFirstSoundTrials; ++trial) {
            WaitForQuiet();
            const SinkClock clock;
            const auto called = Clock::now();
            const std::size_t before = CapturedFrames();
            std::optional<std::size_t> first;
            if (trial % 2 == 0) {
                stage.delegate->overloads = 0;
                if (!stage.player->playURL(url)) {
                    state.SkipWithError("The player could not play");
                    return;
                }
                first = FirstSoundFrom(before);
                std::this_thread::sleep_for(500ms);
                overloads += stage.delegate->overloads.load();
                stage.player->stop();
                if (first) {
                    const auto played = server->captured(kPlaySink, 2 * *first);
                    const std::size_t frames = std::min(played.size() / 2, static_cast<std::size_t>(kRate / 2));
                    for (std::size_t frame = 0; frame < frames; ++frame)
                        gaps += played[2 * frame] == 0.0f && played[2 * frame + 1] == 0.0f;
                }
                if (first)
                    ours.push_back((double(*first) - clock.frameAt(called)) / kRate);
            } else {
                Reference tools(*file);
                if (!tools.started()) {
                    state.SkipWithError("ffmpeg and pacat could not start");
                    return;
                }
                first = FirstSoundFrom(before);
                if (first)
                    reference.push_back((double(*first) - clock.frameAt(called)) / kRate);
            }
            if (!first) {
                state.SkipWithError("The sink stayed silent");
                return;
            }
        }
        const double oursMedian = Median(ours), referenceMedian = Median(reference);
        state.SetIterationTime(oursMedian);
        state.counters["ours_ms"] = oursMedian * 1000;
        state.counters["ours_max_ms"] = *std::max_element(ours.begin(), ours.end()) * 1000;
        state.counters["ffmpeg_pacat_ms"] = referenceMedian * 1000;
        state.counters["ratio"] = referenceMedian > 0 ? oursMedian / referenceMedian : 0;
        state.counters["start_overloads"] = overloads;
        state.counters["start_gap_frames"] = double(gaps);
    }
}
BENCHMARK(FirstSound)->Arg(44100)->Arg(48000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void PlayingCPU(benchmark::State &state) {
    TemporaryDirectory folder("lyrafon-bench-");
    const auto file = MakeFLAC(folder, kPlayedFile);
    Stage stage;
    if (!file || !stage.ready()) {
        state.SkipWithError("The fixture, the sink or the player could not be made");
        return;
    }
    const double minutes = Seconds(kPlayedFile) / 60;
    for (auto _ : state) {
        WaitForQuiet();
        stage.delegate->reset();
        const double cpuBefore = PlayerCPU();
        const auto start = Clock::now();
        if (!stage.player->playURL(foundation::URL::fileURL(file->string())) ||
            !stage.delegate->waitForEnd(kPlayedFile + 10s)) {
            state.SkipWithError("The player did not play the file to its end");
            return;
        }
        const double ours = (PlayerCPU() - cpuBefore) / minutes;
        const double elapsed = Seconds(Clock::now() - start);
        stage.player->stop();

        WaitForQuiet();
        Reference tools(*file);
        if (!tools.started()) {
            state.SkipWithError("ffmpeg and pacat could not start");
            return;
        }
        const double reference = tools.wait() / minutes;
        state.SetIterationTime(elapsed);
        state.counters["ours_cpu_s_per_min"] = ours;
        state.counters["ffmpeg_pacat_cpu_s_per_min"] = reference;
        state.counters["ratio"] = reference > 0 ? ours / reference : 0;
    }
}
BENCHMARK(PlayingCPU)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void PausedCPU(benchmark::State &state) {
    TemporaryDirectory folder("lyrafon-bench-");
    const auto file = MakeFLAC(folder, kPlayedFile);
    Stage stage;
    if (!file || !stage.ready()) {
        state.SkipWithError("The fixture, the sink or the player could not be made");
        return;
    }
    // The share of one core, in percent, that the player's threads use over the measure.
    const auto share = [] {
        const double before = PlayerCPU();
        const auto start = Clock::now();
        std::this_thread::sleep_for(kIdleMeasure);
        return (PlayerCPU() - before) / Seconds(Clock::now() - start) * 100;
    };
    for (auto _ : state) {
        WaitForQuiet();
        if (!stage.player->playURL(foundation::URL::fileURL(file->string()))) {
            state.SkipWithError("The player could not play");
            return;
        }
        std::this_thread::sleep_for(2s);
        stage.player->pause();
        std::this_thread::sleep_for(1s);
        const double paused = share();
        stage.player->stop();
        std::this_thread::sleep_for(1s);
        const double stopped = share();
        state.SetIterationTime(Seconds(2 * kIdleMeasure));
        state.counters["paused_percent"] = paused;
        state.counters["stopped_percent"] = stopped;
        state.counters["paused_minus_stopped"] = paused - stopped;
    }
}
BENCHMARK(PausedCPU)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
