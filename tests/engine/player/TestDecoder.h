#pragma once

#include "engine/decoding/KMRAudioDecoding.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "platform/avfaudio/AVAudioChannelLayout.h"
#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"
#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace player_tests {

// Holds a decoder's reads (waited at through its onDecode) until it is opened; a read that waits past 20
// seconds goes on all the same.
class ReadGate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A decoder of known samples in a chosen standard format: every sample is a distinct multiple of
// 2^-16, so that it passes the player unchanged and any inserted, lost or changed sample shows.
class TestDecoder final : public KMRPCMDecoding {
public:
    struct Options {
        double sampleRate = 44100;
        UInt32 channels = 2;
        // 0: no channel layout.
        AudioChannelLayoutTag layoutTag = 0;
        std::int64_t frames = 10000;
        bool knownLength = true;
        bool seekable = true;
        // Where decoding starts; −1 starts at 0 but reports the position as unknown until a seek.
        std::int64_t initialPosition = 0;
        // The decode call (from 1) that fails; 0 for none.
        int failAtChunk = 0;
        bool failOpen = false;
        // After a seek the position is reported unknown.
        bool unknownPositionAfterSeek = false;
        // A seek lands this many frames before its target.
        std::int64_t seekShortfall = 0;
        unsigned seed = 1;
        // Called on the decoding thread with each seek's target, before the decoder moves.
        std::function<void(std::int64_t)> onSeek = {};
        // Called on the opening thread as each open begins.
        std::function<void()> onOpen = {};
        // Called on the decoding thread as each decode call (from 1) begins.
        std::function<void(int)> onDecode = {};
        // Called on the describing thread each time the decoder is described, as the player's log lines do.
        std::function<void()> onDescribe = {};
    };

    static float sample(unsigned seed, unsigned channel, std::int64_t frame) {
        const auto k = static_cast<std::uint64_t>(seed) * 7919u +
                       static_cast<std::uint64_t>(frame) * (3u * channel + 1u) + channel * 101u;
        return static_cast<float>(k % 65521u) / 65536.0f - 0.5f;
    }

    static std::shared_ptr<TestDecoder> make(Options options) {
        return std::make_shared<TestDecoder>(std::move(options));
    }

    explicit TestDecoder(Options options) : options_(std::move(options)) {
        format_ =
            options_.layoutTag != 0
                ? avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(
                      options_.sampleRate, avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(options_.layoutTag))
                : avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(options_.sampleRate, options_.channels);
        cursor_ = std::max<std::int64_t>(options_.initialPosition, 0);
        positionKnown_ = options_.initialPosition >= 0;
    }

    // The decoder's samples of frames [from, to), one vector per channel.
    std::vector<std::vector<float>> samples(std::int64_t from, std::int64_t to) const {
        std::vector<std::vector<float>> channels(format_->channelCount());
        for (unsigned c = 0; c < channels.size(); ++c)
            for (std::int64_t i = from; i < to; ++i)
                channels[c].push_back(sample(options_.seed, c, i));
        return channels;
    }

    const Options &options() const { return options_; }
    int decodeCalls() const { return decodeCalls_.load(); }

    std::shared_ptr<KMRInputSource> inputSource() const override { return nullptr; }
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat() const override { return format_; }
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat() const override { return format_; }
    bool decodingIsLossless() const override { return true; }
    std::optional<foundation::Dictionary> properties() const override { return std::nullopt; }
    bool isOpen() const override { return open_.load(); }
    bool supportsSeeking() const override { return options_.seekable; }

    bool open(foundation::NSErrorPtr *error) override {
        if (options_.onOpen)
            options_.onOpen();
        if (options_.failOpen) {
            if (error)
                *error = foundation::NSError::make(KMRAudioDecoderErrorDomain, 1);
            return false;
        }
        ++opens_;
        open_ = true;
        return true;
    }
    bool close(foundation::NSErrorPtr *) override {
        open_ = false;
        return true;
    }
    bool decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error) override {
        auto &pcm = dynamic_cast<avfaudio::AVAudioPCMBuffer &>(buffer);
        return decodeIntoBuffer(pcm, pcm.frameCapacity(), error);
    }
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error) override {
        const int call = ++decodeCalls_;
        if (options_.onDecode)
            options_.onDecode(call);
        if (call == options_.failAtChunk) {
            if (error)
                *error = foundation::NSError::make(KMRAudioDecoderErrorDomain, 4);
            return false;
        }
        const std::int64_t frames =
            std::clamp<std::int64_t>(options_.frames - cursor_, 0, std::min(frameLength, buffer.frameCapacity()));
        float *const *channels = buffer.floatChannelData();
        for (unsigned c = 0; c < format_->channelCount(); ++c)
            for (std::int64_t i = 0; i < frames; ++i)
                channels[c][i] = sample(options_.seed, c, cursor_ + i);
        buffer.setFrameLength(static_cast<avfaudio::AVAudioFrameCount>(frames));
        cursor_ += frames;
        return true;
    }

    avfaudio::AVAudioFramePosition framePosition() const override { return positionKnown_ ? cursor_ : -1; }
    avfaudio::AVAudioFramePosition frameLength() const override { return options_.knownLength ? options_.frames : -1; }
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) override {
        if (!options_.seekable) {
            if (error)
                *error = foundation::NSError::make(KMRAudioDecoderErrorDomain, 5);
            return false;
        }
        if (options_.onSeek)
            options_.onSeek(frame);
        cursor_ = std::max<std::int64_t>(frame - options_.seekShortfall, 0);
        positionKnown_ = !options_.unknownPositionAfterSeek;
        return true;
    }

    std::string description() const override {
        if (options_.onDescribe)
            options_.onDescribe();
        return foundation::stringWithFormat("<TestDecoder %p: seed %u>", static_cast<const void *>(this),
                                            options_.seed);
    }

    int opens() const { return opens_.load(); }

private:
    Options options_;
    std::shared_ptr<avfaudio::AVAudioFormat> format_;
    std::atomic<bool> open_{false};
    std::atomic<int> opens_{0};
    std::atomic<int> decodeCalls_{0};
    std::int64_t cursor_ = 0;
    bool positionKnown_ = true;
};

} // namespace player_tests
