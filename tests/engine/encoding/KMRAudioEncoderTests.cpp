/*
 * Tests the KMRAudioEncoder registry and factory: which classes are registered and in what order,
 * how a class is chosen for a URL from its MIME type and extension, and which errors come back
 * when none fits. They also cover lookup by registered name, the identity of settings value
 * constants, checks on the source format, and one full run of open, encode, finish and close.
 * Encoders write either to a data output target in memory or to a file URL in a temporary folder.
 * Choices are observed through the class made and the score that the debug log reports.
 */
#include "engine/encoding/KMRAudioEncoder.h"
#include "engine/encoding/ape/KMRMonkeysAudioEncoder.h"
#include "engine/encoding/coreaudio/KMRCoreAudioEncoder.h"
#include "engine/encoding/flac/KMRFLACEncoder.h"
#include "engine/encoding/flac/KMROggFLACEncoder.h"
#include "engine/encoding/mp3/KMRMP3Encoder.h"
#include "engine/encoding/musepack/KMRMusepackEncoder.h"
#include "engine/encoding/opus/KMROggOpusEncoder.h"
#include "engine/encoding/sndfile/KMRLibsndfileEncoder.h"
#include "engine/encoding/speex/KMROggSpeexEncoder.h"
#include "engine/encoding/tta/KMRTrueAudioEncoder.h"
#include "engine/encoding/vorbis/KMROggVorbisEncoder.h"
#include "engine/encoding/wavpack/KMRWavPackEncoder.h"
#include "platform/log/Logger.h"
#include "tests/engine/encoding/EncoderTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace {

using encoder_tests::PCMFormat;

// Entries come out highest priority first: the ten classes of priority 0 in the order shown, then
// libsndfile at -50 and the audio-file services at -75.
TEST(KMRAudioEncoder, RegistryListsTheBuiltEncodersByPriority) {
    std::vector<std::pair<std::type_index, std::int32_t>> live;
    for (const auto &entry : KMRAudioEncoder::registry().entries())
        live.emplace_back(*entry.klass.type, entry.priority);
    const std::vector<std::pair<std::type_index, std::int32_t>> expected = {
        {typeid(KMRFLACEncoder), 0},         {typeid(KMROggFLACEncoder), 0},      {typeid(KMRMP3Encoder), 0},
        {typeid(KMRMonkeysAudioEncoder), 0}, {typeid(KMRMusepackEncoder), 0},     {typeid(KMROggOpusEncoder), 0},
        {typeid(KMROggSpeexEncoder), 0},     {typeid(KMROggVorbisEncoder), 0},    {typeid(KMRTrueAudioEncoder), 0},
        {typeid(KMRWavPackEncoder), 0},      {typeid(KMRLibsndfileEncoder), -50}, {typeid(KMRCoreAudioEncoder), -75},
    };
    EXPECT_EQ(live, expected);
    // Extensions match without regard to case.
    EXPECT_TRUE(KMRAudioEncoder::handlesPathsWithExtension("FLAC"));
    EXPECT_TRUE(KMRAudioEncoder::handlesPathsWithExtension("aiff"));
    // MIME types match without regard to case, and parameters such as codecs narrow the match.
    EXPECT_TRUE(KMRAudioEncoder::handlesMIMEType("Audio/Ogg; codecs=flac"));
    EXPECT_FALSE(KMRAudioEncoder::handlesPathsWithExtension("txt"));
}

TEST(KMRAudioEncoder, ChoosesByMIMETypeAndExtension) {
    struct Case {
        const char *file;
        std::optional<std::string> mimeType;
        const std::type_info &expected;
        int score;
    };
    // The logged score is 20 for a matching extension, 40 for a matching MIME type and 60 for
    // both, as the a.FLAC and a.mp3 rows show; equal scores go to the higher priority.
    const Case cases[] = {
        {"a.FLAC", std::nullopt, typeid(KMRFLACEncoder), 20},
        {"a.FLAC", "audio/flac", typeid(KMRFLACEncoder), 60},
        // The MIME type outweighs the extension.
        {"a.mp3", "audio/flac", typeid(KMRFLACEncoder), 40},
        // Both Ogg classes of priority 0 list "oga": the first listed wins.
        {"a.oga", std::nullopt, typeid(KMROggFLACEncoder), 20},
        {"a.oga", "audio/ogg; codecs=vorbis", typeid(KMROggVorbisEncoder), 60},
        // Of the audio-file services only: the last resort.
        {"a.m4a", std::nullopt, typeid(KMRCoreAudioEncoder), 20},
        {"a.mp4", "audio/mp4", typeid(KMRCoreAudioEncoder), 60},
        // Written by both libsndfile and the audio-file services: libsndfile comes first.
        {"a.caf", std::nullopt, typeid(KMRLibsndfileEncoder), 20},
        // Type and extension of one class outweigh the type of another.
        {"a.wav", "AUDIO/FLAC", typeid(KMRCoreAudioEncoder), 60},
    };
    TemporaryDirectory folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.mimeType.value_or(""));
        oslog::CaptureSink log;
        foundation::NSErrorPtr error;
        auto encoder = KMRAudioEncoder::initWithURL(folder.url(c.file), c.mimeType, &error);
        ASSERT_TRUE(encoder) << error->description();
        EXPECT_EQ(typeid(*encoder), c.expected);
        // A newly made encoder has not opened its target yet and has no settings.
        EXPECT_FALSE(encoder->outputTarget()->isOpen());
        EXPECT_FALSE(encoder->settings());
        EXPECT_TRUE(log.contains(oslog::Level::debug, "based on score of " + std::to_string(c.score)));
    }
}

// With no class for the extension, the error is code 1 and carries the file name in curly quotes,
// a recovery suggestion and the URL.
TEST(KMRAudioEncoder, ExplainsWhyNoEncoderFits) {
    TemporaryDirectory folder;
    foundation::NSErrorPtr error;
    EXPECT_FALSE(KMRAudioEncoder::initWithURL(folder.url("notes.txt"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), KMRAudioEncoderErrorDomain);
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(error->localizedDescription(), "The type of the file \u201Cnotes.txt\u201D could not be determined.");
    EXPECT_EQ(error->localizedRecoverySuggestion(),
              "The file's extension may be missing or may not match the file's type.");
    EXPECT_EQ(error->url(), folder.url("notes.txt"));

    // With no URL to name, the description leaves out the file name.
    EXPECT_FALSE(KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), &error));
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(error->localizedDescription(), "The type of the file could not be determined.");

    // A URL that is not a file URL gets no target at all.
    EXPECT_FALSE(KMRAudioEncoder::initWithURL(*foundation::URL::fromString("http://host/a.flac"), &error));
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
}

// A registered name finds its class directly, and the encoder keeps the target it was given.
TEST(KMRAudioEncoder, FindsAnEncoderByItsVeryName) {
    auto target = KMROutputTarget::dataOutputTarget();
    auto encoder = KMRAudioEncoder::initWithOutputTarget(target, KMRAudioEncoderNameOggFLAC);
    ASSERT_TRUE(encoder);
    EXPECT_EQ(typeid(*encoder), typeid(KMROggFLACEncoder));
    EXPECT_EQ(encoder->outputTarget(), target);

    // The same text elsewhere is not the name.
    const std::string text = KMRAudioEncoderNameFLAC.text();
    oslog::CaptureSink log;
    foundation::NSErrorPtr error;
    // A name built from the same text is a different name: lookup fails with code 0 and no
    // userInfo, and the debug log shows the text.
    EXPECT_FALSE(KMRAudioEncoder::initWithOutputTarget(target, KMRAudioEncoderName(text.c_str()), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 0);
    EXPECT_TRUE(error->userInfo().empty());
    EXPECT_EQ(error->localizedDescription(), "The requested encoder is unavailable.");
    EXPECT_TRUE(
        log.contains(oslog::Level::debug, "KMRAudioEncoder unknown encoder: \"org.lyrafon.AudioEngine.Encoder.FLAC\""));
}

// A settings value constant equals only itself: settingsValueConstant returns that same object,
// while a plain Value or a new SettingsValueText with the same text compares unequal.
TEST(KMRAudioEncoder, SettingValueConstantsAreOneObjectPerText) {
    EXPECT_EQ(&kmr::settingsValueConstant("WAV"), &KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAV);
    EXPECT_EQ(KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAV,
              KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAV);
    EXPECT_NE(KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAV, foundation::Value("WAV"));
    EXPECT_NE(KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAV,
              foundation::Value::object(std::make_shared<const kmr::SettingsValueText>("WAV")));
    EXPECT_NE(KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAV,
              KMRAudioEncodingSettingsValueLibsndfileMajorFormatAIFF);
    EXPECT_EQ(KMRAudioEncodingSettingsValueLibsndfileSubtypeMuLaw.description(), "\u00B5-law");
}

// A rejected format leaves the encoder's source and processing formats as they were after the
// accepted 16-bit stereo one.
TEST(KMRAudioEncoder, SourceFormatMustBePCMTheEncoderTakes) {
    auto encoder = KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameFLAC);
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2)));
    const auto processing = encoder->processingFormat();

    // AAC at 44100 Hz, 2 channels, 1024 frames per packet, with zero byte sizes and bit depth as
    // for a compressed format.
    AudioStreamBasicDescription aac{44100, kAudioFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
    oslog::CaptureSink log;
    for (const auto &format :
         {avfaudio::AVAudioFormat::initWithStreamDescription(&aac), PCMFormat(32, 2, 44100, 4, true)}) {
        foundation::NSErrorPtr error;
        EXPECT_FALSE(encoder->setSourceFormat(format, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), KMRAudioEncoderErrorDomain);
        EXPECT_EQ(error->code(), 1);
        EXPECT_EQ(error->localizedDescription(), "The format is invalid, unknown, or unsupported.");
        EXPECT_EQ(*encoder->sourceFormat(), *PCMFormat(16, 2));
        EXPECT_EQ(encoder->processingFormat(), processing);
    }
    // The non-PCM and the invalid format each log their own error.
    EXPECT_TRUE(log.contains(oslog::Level::error, "-setSourceFormat:error: called with non-PCM format"));
    EXPECT_TRUE(log.contains(oslog::Level::error, "-setSourceFormat:error: called with invalid format"));
}

TEST(KMRAudioEncoder, EncodesABufferToItsFrameLengthAndClosesCleanly) {
    auto target = KMROutputTarget::dataOutputTarget();
    auto encoder = KMRAudioEncoder::initWithOutputTarget(target, KMRAudioEncoderNameLibsndfile);
    encoder->setSettings(foundation::Dictionary{
        {KMRAudioEncodingSettingsKeyLibsndfileMajorFormat, KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAV}});
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2)));
    ASSERT_TRUE(encoder->open());
    // The buffer holds 4096 frames but is filled to 1000; only the frame length is encoded, so the
    // position ends at 1000.
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(encoder->processingFormat(), 4096);
    buffer->setFrameLength(1000);
    ASSERT_TRUE(encoder->encodeFromBuffer(static_cast<const avfaudio::AVAudioBuffer &>(*buffer)));
    EXPECT_EQ(encoder->framePosition(), 1000);
    ASSERT_TRUE(encoder->finishEncoding());
    EXPECT_TRUE(encoder->close());
    // Closing drops the settings and the processing format and closes the target.
    EXPECT_FALSE(encoder->settings());
    EXPECT_FALSE(encoder->processingFormat());
    EXPECT_FALSE(target->isOpen());
    // A target that is closed already closes without complaint.
    EXPECT_TRUE(encoder->close());
}

} // namespace
