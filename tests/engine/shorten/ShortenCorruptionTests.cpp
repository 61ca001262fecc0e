/*
 * Runs the corruption pass over two seekable Shorten streams, one stereo type-5 WAVE stream and
 * one mono type-2 AIFF stream. DecodeShorten turns each mutated file into an Outcome: error on a
 * failed open, decode or seek, runaway when a decode loop exceeds the call limit, and decoded
 * otherwise. Each stream must produce both some failing and some decoding mutations.
 */
#include "tests/engine/shorten/ShortenTestSupport.h"
#include "tests/support/corruption/CorruptionPass.h"

#include <gtest/gtest.h>

namespace {

using namespace shorten_fixture;

// Opens, decodes to the end, then seeks to the middle and decodes on when the file allows it.
corruption::Outcome DecodeShorten(const Bytes &bytes) {
    const auto decoder = DecoderFor(bytes);
    if (!decoder || !decoder->open())
        return corruption::Outcome::error;
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 1024);
    auto decodeToEnd = [&]() -> std::optional<corruption::Outcome> {
        // Bounded by kDecodeCallLimit, so a stream that never ends is reported as runaway instead
        // of hanging the test.
        for (size_t calls = 0; calls < corruption::kDecodeCallLimit; ++calls) {
            if (!decoder->decodeIntoBuffer(*buffer, 1024))
                return corruption::Outcome::error;
            // Zero frames marks the end; nullopt lets the caller go on to the seek step.
            if (buffer->frameLength() == 0)
                return std::nullopt;
        }
        return corruption::Outcome::runaway;
    };
    if (auto outcome = decodeToEnd())
        return *outcome;
    // The second pass runs only when a seek table survived the mutation and the length is nonzero,
    // starting from half the length.
    if (decoder->supportsSeeking() && decoder->frameLength() > 0) {
        if (!decoder->seekToFrame(decoder->frameLength() / 2))
            return corruption::Outcome::error;
        if (auto outcome = decodeToEnd())
            return *outcome;
    }
    return corruption::Outcome::decoded;
}

TEST(ShortenCorruptionTests, MutatedStreamsFailOrDecode) {
    for (const Stream &stream :
         {EveryCommand(5, 2, HeaderKind::wave, true), EveryCommand(2, 1, HeaderKind::aiff, true)}) {
        const corruption::Summary summary = corruption::Run(stream.file, DecodeShorten);
        EXPECT_GT(summary.errors, 0u);
        EXPECT_GT(summary.decoded, 0u);
    }
}

} // namespace
