/*
 * Tests the AudioStream wrapper against a virtual HAL backend. SetUp registers stream 0x21 and
 * seeds it as active, output direction 0 and starting channel 1, with a 48 kHz Float32 stereo
 * virtual format and a packed 24-bit physical format. It then clears the journal so each test sees
 * only its own calls. The tests cover the property-by-property debug description, the typed
 * getters and setters, the ranged format lists and the terminal type names.
 */
#include "hardware/AudioStream.h"
#include "hardware/descriptions/StreamFormatDescriptions.h"
#include "tests/hardware/VirtualHAL.h"

#include <cmath>
#include <cstring>

using namespace halvoria;
using hal::Function;
using Settable = hal::VirtualBackend::Settable;
using oslog::Level;

namespace {

const AudioStreamBasicDescription kFloatStereo =
    omberlyn::makeStreamDescription(omberlyn::CommonPCMFormat::float32, 48000, 2, true);
// Two channels of 24 bits in 6-byte frames, one frame per packet: 3 bytes per sample with no
// padding.
const AudioStreamBasicDescription kPacked24 = {
    48000, kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 6, 1, 6, 2, 24, 0};

class Streams : public test_support::VirtualHALTest {
protected:
    static constexpr AudioObjectID kStream = 0x21;

    void SetUp() override {
        VirtualHALTest::SetUp();
        virtualBackend->addObject(kStream, kAudioStreamClassID, kAudioStreamClassID, 0x4f);
        // SetUp stops here if make does not return an AudioStream.
        stream = std::dynamic_pointer_cast<AudioStream>(AudioObject::make(kStream));
        ASSERT_TRUE(stream);
        virtualBackend->setValue(kStream, PropertyAddress("sact"), UInt32{1});
        virtualBackend->setValue(kStream, PropertyAddress("sdir"), UInt32{0});
        virtualBackend->setValue(kStream, PropertyAddress("schn"), UInt32{1});
        virtualBackend->setValue(kStream, PropertyAddress("sfmt"), kFloatStereo, Settable::yes);
        virtualBackend->setValue(kStream, PropertyAddress("pft "), kPacked24, Settable::yes);
        // Clearing here keeps the setup writes out of counts such as the two writes expected
        // later.
        backend->clearJournal();
    }
    void TearDown() override {
        // Drops the fixture's stream reference before the base teardown runs.
        stream.reset();
        VirtualHALTest::TearDown();
    }

    void setRangedFormats(const char *selector, std::vector<std::byte> bytes) {
        // The bytes are passed raw, so tests can supply lengths that are not whole entries.
        virtualBackend->setArray(kStream, PropertyAddress(PropertySelector(fourCC(selector))), std::move(bytes), 1);
    }

    std::shared_ptr<AudioStream> stream;
};

TEST_F(Streams, DescribeThemselvesPropertyByPropertyOrNotAtAll) {
    // Direction 0 shows as output, and the packed 24-bit physical format is described with its
    // 3-byte sample size.
    EXPECT_EQ(stream->debugDescription(),
              "<AudioStream: 0x21, active, output, starting channel = 1, virtual format = 2 ch @ 48000 Hz, Float32, "
              "interleaved, physical format = 2 ch @ 48000 Hz, 24-bit little-endian signed integer, packed in 3 "
              "bytes>");

    virtualBackend->setValue(kStream, PropertyAddress("sact"), UInt32{0});
    virtualBackend->setValue(kStream, PropertyAddress("sdir"), UInt32{1});
    // Starting channel 0 shows as "main".
    virtualBackend->setValue(kStream, PropertyAddress("schn"), UInt32{0});
    virtualBackend->setValue(kStream, PropertyAddress("pft "), kFloatStereo);
    EXPECT_EQ(stream->debugDescription(),
              "<AudioStream: 0x21, inactive, input, starting channel = main, virtual format = 2 ch @ 48000 Hz, "
              "Float32, interleaved, physical format = 2 ch @ 48000 Hz, Float32, interleaved>");

    // One failed read ('sact' here) shrinks the description to class and id, logging status
    // '!obj'.
    backend->failWith(Function::getPropertyData, kStream, PropertyAddress("sact"), kAudioHardwareBadObjectError);
    EXPECT_EQ(stream->debugDescription(), "<AudioStream: 0x21>");
    EXPECT_EQ(lines(Level::error),
              std::vector<std::string>{"AudioObjectGetPropertyData (0x21, ('sact', global, main)) failed: '!obj'"});
}

TEST_F(Streams, PropertiesReadAndWriteTheirSelectors) {
    virtualBackend->setValue(kStream, PropertyAddress("term"), UInt32{kAudioStreamTerminalTypeHeadphones});
    // All bits set reads back as 4294967295, so latency is kept unsigned.
    virtualBackend->setValue(kStream, PropertyAddress("ltnc"), UInt32{0xFFFFFFFF});
    EXPECT_TRUE(stream->isActive());
    EXPECT_FALSE(stream->direction());
    EXPECT_EQ(stream->terminalType(), AudioStream::TerminalType::headphones);
    EXPECT_EQ(stream->startingChannel(), PropertyElement(1));
    EXPECT_EQ(stream->latency(), 4294967295);
    EXPECT_TRUE(omberlyn::isEqualTo(stream->physicalFormat(), kPacked24));

    stream->setVirtualFormat(kPacked24);
    stream->setPhysicalFormat(kFloatStereo);
    const auto writes = backend->calls(Function::setPropertyData);
    ASSERT_EQ(writes.size(), 2U);
    // 40 bytes is sizeof(AudioStreamBasicDescription): a Float64 rate plus eight 32-bit fields.
    EXPECT_EQ(writes[0].sizeIn, 40U);
    EXPECT_TRUE(omberlyn::isEqualTo(stream->virtualFormat(), kPacked24));
    EXPECT_TRUE(omberlyn::isEqualTo(stream->physicalFormat(), kFloatStereo));
    EXPECT_TRUE(stream->hasSelector(AudioStream::Selector::virtualFormat));
}

TEST_F(Streams, FormatListsHoldTheWholeEntriesWithTheirRates) {
    const AudioStreamRangedDescription entries[] = {{kFloatStereo, {44100, 48000}}, {kPacked24, {96000, 96000}}};
    // Each entry is 56 bytes (40 of format plus a 16-byte rate range), so 130 bytes hold two whole
    // entries and 18 bytes that are ignored.
    std::vector<std::byte> bytes(130);
    std::memcpy(bytes.data(), entries, sizeof entries);
    setRangedFormats("sfma", bytes);
    const auto formats = stream->availableVirtualFormats();
    ASSERT_EQ(formats.size(), 2U);
    EXPECT_TRUE(omberlyn::isEqualTo(formats[1].first, kPacked24));
    EXPECT_EQ(formats[0].second, (ClosedRange<Float64>{44100, 48000}));

    // An empty list reads as empty, not as an error.
    setRangedFormats("pfta", {});
    EXPECT_TRUE(stream->availablePhysicalFormats().empty());

    // One entry whose rate range runs from 48000 down to 44100 fails the whole read.
    const AudioStreamRangedDescription backwards[] = {{kFloatStereo, {48000, 44100}}};
    setRangedFormats("pfta", std::vector<std::byte>(reinterpret_cast<const std::byte *>(backwards),
                                                    reinterpret_cast<const std::byte *>(backwards) + 56));
    EXPECT_EQ(thrownBy([&] { stream->availablePhysicalFormats(); })->code(), kAudioHardwareUnspecifiedError);
}

TEST(StreamTerminalType, DescribesItsNamedTypesAndQuotesTheOthers) {
    // Named types, a code string matching a named type, and an unknown code shown quoted.
    const std::pair<AudioStream::TerminalType, const char *> cases[] = {
        {AudioStream::TerminalType::unknown, "Unknown"},
        {AudioStream::TerminalType::line, "Line Level"},
        {"tty_", "TTY"},
        {AudioStream::TerminalType::lfeSpeaker, "LFE Speaker"},
        {"abcd", "'abcd'"},
    };
    for (const auto &[type, text] : cases)
        EXPECT_EQ(type.debugDescription(), text);
    EXPECT_EQ(AudioStream::TerminalType("spkr"), AudioStream::TerminalType::speaker);
}

} // namespace
