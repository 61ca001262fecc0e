/*
 * Checks that damaged DSF and DSDIFF files either fail or decode to an end, and never loop without
 * end. `corruption::Run` gets a clean fixture and a decode function and returns counts per
 * outcome. `DecodeContainer` drives the DSD packet decoders, reading to the end, seeking to the
 * middle and reading to the end again. `DecodeToPCM` drives a PCM wrapper once to the end.
 */
#include "engine/decoding/dsd/KMRDSDPCMDecoder.h"
#include "engine/decoding/dsd/KMRDoPDecoder.h"
#include "tests/engine/dsd/DSDTestSupport.h"
#include "tests/support/corruption/CorruptionPass.h"

#include <gtest/gtest.h>

namespace {

using namespace dsd_fixture;

// Opens by format selection, decodes the packets to the end, then seeks to the middle and decodes on.
corruption::Outcome DecodeContainer(const Bytes &bytes) {
    const auto decoder = KMRDSDDecoder::initWithInputSource(SourceFor(bytes));
    if (!decoder || !decoder->open())
        return corruption::Outcome::error;
    auto buffer = avfaudio::AVAudioCompressedBuffer::initWithFormat(decoder->processingFormat(), 4096,
                                                                    decoder->processingFormat()->channelCount());
    for (int pass = 0; pass < 2; ++pass) {
        size_t calls = 0;
        // The call limit turns a decoder that never reports an empty buffer into a runaway outcome
        // instead of a hung test.
        for (; calls < corruption::kDecodeCallLimit; ++calls) {
            if (!decoder->decodeIntoBuffer(*buffer, 4096))
                return corruption::Outcome::error;
            if (buffer->packetCount() == 0)
                break;
        }
        // `calls` equals the limit only if the loop ran out without reaching an empty buffer.
        if (calls == corruption::kDecodeCallLimit)
            return corruption::Outcome::runaway;
        // The second pass starts at half the packet count, for example at packet 2500 of 5000, so
        // seeking on damaged input is exercised too.
        if (pass == 0 && !decoder->seekToPacket(decoder->packetCount() / 2))
            return corruption::Outcome::error;
    }
    return corruption::Outcome::decoded;
}

// Through a PCM wrapper (DSD to PCM, DoP), whose buffers are sized from the file's channel count.
template <typename Wrapper>
corruption::Outcome DecodeToPCM(const Bytes &bytes) {
    const auto decoder = Wrapper::initWithInputSource(SourceFor(bytes));
    if (!decoder || !decoder->open())
        return corruption::Outcome::error;
    // The buffer holds 4,096 frames in the wrapper's processing format, so its size follows
    // whatever channel count the damaged header declares.
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
    for (size_t calls = 0; calls < corruption::kDecodeCallLimit; ++calls) {
        if (!decoder->decodeIntoBuffer(*buffer, 4096))
            return corruption::Outcome::error;
        // A zero frame length marks the end of the stream.
        if (buffer->frameLength() == 0)
            return corruption::Outcome::decoded;
    }
    return corruption::Outcome::runaway;
}

TEST(DSDCorruptionTests, MutatedFilesFailOrDecode) {
    const std::vector<Bytes> channels = {Pattern(5000, 0), Pattern(5000, 1)};
    DSDIFFOptions dff;
    // These two extra 'PROP' chunks give the DSDIFF fixture more chunks for the mutations to land
    // in.
    dff.extraPropChunks = Concat({Chunk("ABSS", {0, 1, 2, 3, 0, 0, 0, 9}), Chunk("LSCO", {0, 5})});
    const Bytes fixtures[] = {DSF(channels), DSDIFF(channels, dff)};
    for (const Bytes &fixture : fixtures) {
        // The container pass must produce both kinds of outcome, so the mutations neither all
        // break the file nor all leave it readable.
        const corruption::Summary containers = corruption::Run(fixture, DecodeContainer);
        EXPECT_GT(containers.errors, 0u);
        EXPECT_GT(containers.decoded, 0u);
        // The PCM passes use their own mutation counts and seeds, and each needs only some files
        // to decode.
        const corruption::Summary pcm =
            corruption::Run(fixture, DecodeToPCM<KMRDSDPCMDecoder>, {.mutations = 150, .seed = 7});
        EXPECT_GT(pcm.decoded, 0u);
        const corruption::Summary dop =
            corruption::Run(fixture, DecodeToPCM<KMRDoPDecoder>, {.mutations = 100, .seed = 11});
        EXPECT_GT(dop.decoded, 0u);
    }
}

} // namespace
