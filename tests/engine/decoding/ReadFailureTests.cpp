#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/KMRDataInputSource.h"
#include "engine/decoding/ape/KMRMonkeysAudioDecoder.h"
#include "engine/decoding/coreaudio/KMRCoreAudioDecoder.h"
#include "engine/decoding/dsd/KMRDSDIFFDecoder.h"
#include "engine/decoding/dsd/KMRDSDPCMDecoder.h"
#include "engine/decoding/dsd/KMRDSFDecoder.h"
#include "engine/decoding/flac/KMRFLACDecoder.h"
#include "engine/decoding/flac/KMROggFLACDecoder.h"
#include "engine/decoding/modules/KMRModuleDecoder.h"
#include "engine/decoding/mpeg/KMRMPEGDecoder.h"
#include "engine/decoding/musepack/KMRMusepackDecoder.h"
#include "engine/decoding/opus/KMROggOpusDecoder.h"
#include "engine/decoding/shorten/KMRShortenDecoder.h"
#include "engine/decoding/sndfile/KMRLibsndfileDecoder.h"
#include "engine/decoding/speex/KMROggSpeexDecoder.h"
#include "engine/decoding/tta/KMRTrueAudioDecoder.h"
#include "engine/decoding/vorbis/KMROggVorbisDecoder.h"
#include "engine/decoding/wavpack/KMRWavPackDecoder.h"
#include "tests/engine/ape/APETestSupport.h"
#include "tests/engine/dsd/DSDWriters.h"
#include "tests/engine/modules/ModuleWriters.h"
#include "tests/engine/shorten/ShortenTestSupport.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

using namespace audio_fixtures;

namespace {

// One decoder and a small file of its format.
struct Case {
    const char *name;
    // A PCM decoder's name, or a DSD decoder's, which the DSD-to-PCM decoder then reads.
    const char *decoder;
    std::string file;
    // The format's own tool, made to write OUT from the WAVE file IN; empty for a file made here.
    std::string command;
    // The frames of that WAVE file: enough for reads during the decode, not only in the open.
    std::size_t frames = 22050;
};

const Case kCases[] = {
    {"FLAC", KMRAudioDecoderNameFLAC, "fixture.flac", "flac --silent --force -o OUT IN"},
    {"OggFLAC", KMRAudioDecoderNameOggFLAC, "fixture.oga", "flac --silent --force --ogg -o OUT IN"},
    {"MP3", KMRAudioDecoderNameMPEG, "fixture.mp3", "lame --quiet IN OUT"},
    {"OggVorbis", KMRAudioDecoderNameOggVorbis, "fixture.ogg", "oggenc --quiet -o OUT IN"},
    // opusfile reads 64 KiB at a time.
    {"OggOpus", KMRAudioDecoderNameOggOpus, "fixture.opus", "opusenc --quiet --bitrate 256 IN OUT", 44100 * 4},
    {"OggSpeex", KMRAudioDecoderNameOggSpeex, "fixture.spx", "speexenc IN OUT"},
    {"Musepack", KMRAudioDecoderNameMusepack, "fixture.mpc", "mpcenc --silent --overwrite IN OUT"},
    {"WavPack", KMRAudioDecoderNameWavPack, "fixture.wv", "wavpack -q -y IN -o OUT"},
    {"TrueAudio", KMRAudioDecoderNameTrueAudio, "fixture.tta", "ffmpeg -nostdin -v error -y -i IN -c:a tta OUT"},
    {"ALAC", KMRAudioDecoderNameCoreAudio, "fixture.m4a", "ffmpeg -nostdin -v error -y -i IN -c:a alac OUT"},
    {"WAVE", KMRAudioDecoderNameLibsndfile, "fixture.wav", ""},
    {"MonkeysAudio", KMRAudioDecoderNameMonkeysAudio, "fixture.ape", ""},
    {"Shorten", KMRAudioDecoderNameShorten, "fixture.shn", ""},
    {"Module", KMRAudioDecoderNameModule, "fixture.mod", ""},
    {"DSF", KMRDSDDecoderNameDSF, "fixture.dsf", ""},
    {"DSDIFF", KMRDSDDecoderNameDSDIFF, "fixture.dff", ""},
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

// At most this many of a file's reads are made to fail, spread over all of them.
constexpr std::int64_t kFailingReadsTried = 48;

class ReadFailureTest : public testing::TestWithParam<Case> {
protected:
    // The file of the case: made by its tool from a WAVE of half a second, or written here.
    foundation::Data Fixture(const Case &c) {
        const std::vector<std::int32_t> samples = Signal(c.frames, 2, 16);
        if (c.file == "fixture.mod")
            return foundation::Data(module_writers::TestMOD(7));
        if (c.file == "fixture.ape")
            return foundation::Data(ape_fixtures::Compress(samples, 2, 16, 2000).value());
        if (c.file == "fixture.shn")
            return foundation::Data(shorten_fixture::EveryCommand(5, 2, shorten_fixture::HeaderKind::wave).file);
        const std::vector<dsd_fixture::Bytes> dsd = {dsd_fixture::Pattern(20000, 0), dsd_fixture::Pattern(20000, 1)};
        if (c.file == "fixture.dsf")
            return foundation::Data(dsd_fixture::DSF(dsd));
        if (c.file == "fixture.dff")
            return foundation::Data(dsd_fixture::DSDIFF(dsd));
        const foundation::Data wave(WAVEFile(samples, 2, 16, 44100));
        if (c.command.empty())
            return wave;
        return MadeByTool(directory_, wave, c.command, c.file);
    }

private:
    TemporaryDirectory directory_;
};

std::shared_ptr<KMRPCMDecoding> DecoderOver(const Case &c, std::shared_ptr<KMRInputSource> source) {
    if (c.file == "fixture.dsf" || c.file == "fixture.dff")
        return KMRDSDPCMDecoder::initWithDecoder(KMRDSDDecoder::initWithInputSource(std::move(source), c.decoder));
    return KMRAudioDecoder::initWithInputSource(std::move(source), c.decoder);
}

// How far a decoder got with a source.
struct Outcome {
    bool opened = false;
    bool decoded = false;
    std::size_t frames = 0;
    foundation::NSErrorPtr error;
};

Outcome OpenAndDecode(const Case &c, const std::shared_ptr<KMRInputSource> &source) {
    Outcome outcome;
    auto decoder = DecoderOver(c, source);
    if (!decoder || !(outcome.opened = decoder->open(&outcome.error)))
        return outcome;
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
    for (;;) {
        if (!decoder->decodeIntoBuffer(*buffer, 4096, &outcome.error))
            return outcome;
        if (buffer->frameLength() == 0)
            break;
        outcome.frames += buffer->frameLength();
    }
    outcome.decoded = true;
    return outcome;
}

} // namespace

// A read that fails is no end of the data: wherever it falls, opening or decoding the file fails,
// and once the decoder is open, with the read's own error, not with a shorter stream that decoded
// successfully.
TEST_P(ReadFailureTest, AFailedReadFailsTheOpenOrTheDecodeWithTheReadError) {
    const Case &c = GetParam();
    if (!c.command.empty()) {
        SKIP_WITHOUT_TOOL(c.command.substr(0, c.command.find(' ')));
    }
    const foundation::Data bytes = Fixture(c);
    // The module decoder reads a MOD only under its extension.
    const auto sourceFailing = [&](std::int64_t failingRead) {
        return std::make_shared<FailingReadInputSource>(
            std::make_shared<KMRDataInputSource>(bytes, foundation::URL::fileURL("/fixtures/" + c.file)), failingRead);
    };

    // The reads of a whole decode, all of them succeeding.
    auto counting = sourceFailing(0);
    const Outcome whole = OpenAndDecode(c, counting);
    ASSERT_TRUE(whole.decoded) << (whole.error ? whole.error->description() : "");
    ASSERT_GT(whole.frames, 0U);
    const std::int64_t reads = counting->reads();

    std::vector<std::int64_t> failingReads;
    for (std::int64_t read = 1; read < reads; read += std::max<std::int64_t>(1, reads / kFailingReadsTried))
        failingReads.push_back(read);
    failingReads.push_back(reads);
    for (const std::int64_t failing : failingReads) {
        SCOPED_TRACE("read " + std::to_string(failing) + " of " + std::to_string(reads) + " fails");
        auto source = sourceFailing(failing);
        const Outcome outcome = OpenAndDecode(c, source);
        ASSERT_TRUE(source->failed());
        EXPECT_FALSE(outcome.decoded) << outcome.frames << " of " << whole.frames << " frames decoded";
        ASSERT_NE(outcome.error, nullptr);
        if (outcome.opened) {
            EXPECT_TRUE(IsFailedReadError(outcome.error)) << outcome.error->description();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Decoders, ReadFailureTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
