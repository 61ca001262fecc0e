#include "engine/decoding/CallbackGuard.h"

#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/KMRDataInputSource.h"
#include "engine/decoding/coreaudio/KMRCoreAudioDecoder.h"
#include "engine/decoding/flac/KMRFLACDecoder.h"
#include "engine/decoding/flac/KMROggFLACDecoder.h"
#include "engine/decoding/modules/KMRModuleDecoder.h"
#include "engine/decoding/modules/lib/DumbModuleReader.h"
#include "engine/decoding/mpeg/KMRMPEGDecoder.h"
#include "engine/decoding/musepack/KMRMusepackDecoder.h"
#include "engine/decoding/opus/KMROggOpusDecoder.h"
#include "engine/decoding/sndfile/KMRLibsndfileDecoder.h"
#include "engine/decoding/tta/KMRTrueAudioDecoder.h"
#include "engine/decoding/vorbis/KMROggVorbisDecoder.h"
#include "engine/decoding/wavpack/KMRWavPackDecoder.h"
#include "platform/log/Logger.h"
#include "tests/engine/modules/ModuleWriters.h"
#include "tests/engine/musepack/SV7Writer.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace audio_fixtures;

namespace {

constexpr char kFailure[] = "The input source is gone";

// Bytes in memory read as a source outside the engine might fail: by throwing. It trips when a read
// reaches past a given offset, or when told to; from then on every read, seek and query throws.
class ThrowingInputSource final : public KMRDataInputSource {
public:
    ThrowingInputSource(foundation::Data data, const std::string &name, std::int64_t throwFrom)
        : KMRDataInputSource(std::move(data), foundation::URL::fileURL("/fixtures/" + name)), throwFrom_(throwFrom) {}

    void trip() { tripped_ = true; }
    bool threw() const { return throws_ > 0; }

    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead, foundation::NSErrorPtr *error) override {
        std::int64_t offset = 0;
        if (KMRDataInputSource::getOffset(&offset) && offset + length > throwFrom_)
            tripped_ = true;
        throwIfTripped();
        return KMRDataInputSource::readBytes(buffer, length, bytesRead, error);
    }
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error) const override {
        throwIfTripped();
        return KMRDataInputSource::getOffset(offset, error);
    }
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error) const override {
        throwIfTripped();
        return KMRDataInputSource::getLength(length, error);
    }
    bool supportsSeeking() const override {
        throwIfTripped();
        return true;
    }
    bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error) override {
        throwIfTripped();
        return KMRDataInputSource::seekToOffset(offset, error);
    }
    bool atEOF() const override {
        throwIfTripped();
        return KMRDataInputSource::atEOF();
    }

private:
    void throwIfTripped() const {
        if (tripped_) {
            ++throws_;
            throw std::runtime_error(kFailure);
        }
    }

    std::int64_t throwFrom_;
    bool tripped_ = false;
    mutable int throws_ = 0;
};

// One decoder whose library reads through callbacks, with a small file of its format.
struct Case {
    KMRAudioDecoderName decoder;
    std::string file;
    // The format's own tool, made to write OUT from the WAVE file IN; empty for the WAVE itself and
    // for a file written here.
    std::string command;
    // Writes the file where no tool does.
    std::vector<std::uint8_t> (*write)() = nullptr;
    // What the decoder reads itself before its library takes over.
    std::int64_t ownHeaderBytes = 0;
    // Whether the library reads after the open (DUMB loads the whole module at once).
    bool readsAfterOpen = true;
};

const Case kCases[] = {
    {KMRAudioDecoderNameFLAC, "fixture.flac", "flac --silent --force -o OUT IN"},
    {KMRAudioDecoderNameOggFLAC, "fixture.oga", "flac --silent --force --ogg -o OUT IN"},
    {KMRAudioDecoderNameMPEG, "fixture.mp3", "lame --quiet IN OUT"},
    {KMRAudioDecoderNameOggVorbis, "fixture.ogg", "oggenc --quiet -o OUT IN"},
    {KMRAudioDecoderNameOggOpus, "fixture.opus", "opusenc --quiet IN OUT"},
    {KMRAudioDecoderNameMusepack, "fixture.mpc", "mpcenc --silent --overwrite IN OUT"},
    {KMRAudioDecoderNameMusepack, "fixture-sv7.mpc", "", [] { return sv7_fixture::SV7Stream(20); }},
    {KMRAudioDecoderNameWavPack, "fixture.wv", "wavpack -q -y IN -o OUT"},
    {KMRAudioDecoderNameTrueAudio, "fixture.tta", "ffmpeg -nostdin -v error -y -i IN -c:a tta OUT"},
    {KMRAudioDecoderNameCoreAudio, "fixture.m4a", "ffmpeg -nostdin -v error -y -i IN -c:a alac OUT"},
    {KMRAudioDecoderNameLibsndfile, "fixture.wav", ""},
    {KMRAudioDecoderNameModule, "fixture.mod", "", [] { return module_writers::TestMOD(7); },
     kmr::dumb::kModuleHeaderLength, false},
};

class CallbackGuardTest : public testing::Test {
protected:
    // The file of the case: written here, or made by its tool from a WAVE of half a second; nothing
    // (with the test skipped or failed) when the tool is missing.
    std::optional<foundation::Data> Fixture(const Case &c) {
        if (c.write)
            return foundation::Data(c.write());
        const foundation::Data wave(WAVEFile(Signal(22050, 2, 16), 2, 16, 44100));
        if (c.command.empty())
            return wave;
        const std::string tool = c.command.substr(0, c.command.find(' '));
        if (!test_support::ToolAvailable(tool)) {
            missingTool_ = tool;
            return std::nullopt;
        }
        return MadeByTool(directory_, wave, c.command, c.file);
    }

    std::string missingTool_;

private:
    TemporaryDirectory directory_;
};

// Decodes to the end; false, with the error, when a decode fails.
bool DecodesToEnd(KMRAudioDecoder &decoder, foundation::NSErrorPtr *error) {
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder.processingFormat(), 4096);
    for (;;) {
        if (!decoder.decodeIntoBuffer(*buffer, 4096, error))
            return false;
        if (buffer->frameLength() == 0)
            return true;
    }
}

// The failure reached the caller as the decoder's error, and what the source threw was logged.
void ExpectReported(bool succeeded, const foundation::NSErrorPtr &error, const ThrowingInputSource &source,
                    const oslog::CaptureSink &log) {
    EXPECT_TRUE(source.threw());
    EXPECT_FALSE(succeeded);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
    EXPECT_TRUE(log.contains(oslog::Level::error, kFailure));
}

} // namespace

// No exception may unwind through a C library's frames: one that the input source throws inside a
// library callback ends the open or the decode with an error instead of the process.
TEST_F(CallbackGuardTest, ASourceThatThrowsDuringTheOpenGivesAnError) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.file);
        const std::optional<foundation::Data> bytes = Fixture(c);
        if (!bytes)
            SKIP_WITHOUT_TOOL(missingTool_);
        // From the library's first read on, and from halfway through the file.
        const auto length = static_cast<std::int64_t>(bytes->size());
        for (const std::int64_t throwFrom : {c.ownHeaderBytes, length / 2}) {
            SCOPED_TRACE(throwFrom);
            auto source = std::make_shared<ThrowingInputSource>(*bytes, c.file, throwFrom);
            auto decoder = KMRAudioDecoder::initWithInputSource(source, c.decoder);
            ASSERT_NE(decoder, nullptr);
            oslog::CaptureSink log;
            foundation::NSErrorPtr error;
            const bool succeeded = decoder->open(&error) && DecodesToEnd(*decoder, &error);
            ExpectReported(succeeded, error, *source, log);
        }
    }
}

TEST_F(CallbackGuardTest, ASourceThatThrowsAfterTheOpenFailsTheSeekOrTheDecode) {
    for (const Case &c : kCases) {
        if (!c.readsAfterOpen)
            continue;
        SCOPED_TRACE(c.file);
        const std::optional<foundation::Data> bytes = Fixture(c);
        if (!bytes)
            SKIP_WITHOUT_TOOL(missingTool_);
        auto source = std::make_shared<ThrowingInputSource>(*bytes, c.file, INT64_MAX);
        auto decoder = KMRAudioDecoder::initWithInputSource(source, c.decoder);
        ASSERT_NE(decoder, nullptr);
        foundation::NSErrorPtr error;
        ASSERT_TRUE(decoder->open(&error)) << (error ? error->localizedDescription() : "");
        const avfaudio::AVAudioFramePosition middle =
            std::max<avfaudio::AVAudioFramePosition>(decoder->frameLength() / 2, 0);

        source->trip();
        oslog::CaptureSink log;
        const bool succeeded = decoder->seekToFrame(middle, &error) && DecodesToEnd(*decoder, &error);
        ExpectReported(succeeded, error, *source, log);
    }
}
