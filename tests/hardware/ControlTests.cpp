/*
 * Tests concrete control classes against the virtual HAL backend. It covers how a control
 * describes its scope and element, and how Boolean, level, selector, stereo-pan and slider
 * controls read and write their values. It also checks that answers which form no valid value are
 * rejected. Each control is built through the generic object factory after its base class, class,
 * scope and element are seeded. Tests then check debug descriptions, the bytes written as recorded
 * in the journal, and the error log, since a description shortens, with one error line, when a
 * value it shows cannot be read.
 */
#include "hardware/DataSourceControl.h"
#include "hardware/MuteControl.h"
#include "hardware/SliderControl.h"
#include "hardware/StereoPanControl.h"
#include "hardware/VolumeControl.h"
#include "tests/hardware/VirtualHAL.h"

#include <cmath>
#include <cstring>

using namespace halvoria;
using hal::Function;
using Settable = hal::VirtualBackend::Settable;
using oslog::Level;

namespace {

class Controls : public test_support::VirtualHALTest {
protected:
    // A control of the class on the owner's scope and element, made through the object factory.
    template <typename Control>
    std::shared_ptr<Control> addControl(AudioObjectID objectID, AudioClassID baseClass, AudioClassID classID,
                                        UInt32 scope = kAudioObjectPropertyScopeOutput, UInt32 element = 0) {
        virtualBackend->addObject(objectID, baseClass, classID);
        virtualBackend->setValue(objectID, PropertyAddress("cscp"), scope);
        virtualBackend->setValue(objectID, PropertyAddress("celm"), element);
        // Built through AudioObject::make, so the factory's choice of class is exercised too; a
        // wrong choice leaves a null pointer after the cast.
        auto control = std::dynamic_pointer_cast<Control>(AudioObject::make(objectID));
        // EXPECT rather than ASSERT, since the gtest ASSERT macros return from the function and
        // need a void return type; a failed cast returns null to the caller.
        EXPECT_TRUE(control);
        return control;
    }
};

TEST_F(Controls, AControlDescribesItsScopeAndElementAndLessOnceItIsGone) {
    const auto control = addControl<AudioControl>(0x5, kAudioControlClassID, FourCC("xxxx"));
    // The unknown class 'xxxx' makes the factory log a debug line; clearing leaves only what
    // follows in the log.
    log.clear();
    EXPECT_EQ(control->scope(), PropertyScope::output);
    // Element 0 is shown as main, and later 0xFFFFFFFF as wildcard; any other element prints as
    // its number.
    EXPECT_EQ(control->element(), PropertyElement::main);
    EXPECT_EQ(control->debugDescription(), "<AudioControl: 0x5, (output, main)>");
    virtualBackend->setValue(0x5, PropertyAddress("celm"), UInt32{0xFFFFFFFF});
    EXPECT_EQ(control->debugDescription(), "<AudioControl: 0x5, (output, wildcard)>");
    virtualBackend->setValue(0x5, PropertyAddress("celm"), UInt32{2});
    // A scope that is not one of the named ones prints as its four-character code.
    virtualBackend->setValue(0x5, PropertyAddress("cscp"), UInt32{FourCC("abcd")});
    EXPECT_EQ(control->debugDescription(), "<AudioControl: 0x5, ('abcd', 2)>");
    EXPECT_TRUE(control->hasSelector(AudioControl::Selector::scope));

    virtualBackend->removeObject(0x5);
    // Once the object is gone the description keeps only the ID, and the first failed read, the
    // scope, is the only line logged.
    EXPECT_EQ(control->debugDescription(), "<AudioControl: 0x5>");
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioObjectGetPropertyData (0x5, ('cscp', global, "
                                                            "main)) failed: '!obj'"});
}

TEST_F(Controls, SwitchesReadAnyNonZeroAsOnAndWriteOneOrZero) {
    const auto mute = addControl<MuteControl>(0x5, kAudioBooleanControlClassID, kAudioMuteControlClassID);
    virtualBackend->setValue(0x5, PropertyAddress("bcvl"), UInt32{2}, Settable::yes);
    // Any non-zero value reads as on, so the stored 2 shows On.
    EXPECT_TRUE(mute->value());
    EXPECT_EQ(mute->debugDescription(), "<MuteControl: 0x5, (output, main), On>");
    mute->setValue(true);
    mute->setValue(false);
    const auto writes = callsTo(Function::setPropertyData, 0x5, FourCC("bcvl"));
    ASSERT_EQ(writes.size(), 2U);
    // Each write carries a 4-byte value: true as the integer 1, false as all zeros.
    EXPECT_EQ(writes[0].bytesIn, (std::vector<std::byte>{std::byte{1}, {}, {}, {}}));
    EXPECT_EQ(writes[1].bytesIn, std::vector<std::byte>(4));
    EXPECT_EQ(mute->debugDescription(), "<MuteControl: 0x5, (output, main), Off>");
    EXPECT_TRUE(mute->hasSelector(BooleanControl::Selector::value));
    EXPECT_TRUE(mute->isSelectorSettable(BooleanControl::Selector::value));

    // A value that cannot be read leaves it out, after one line.
    virtualBackend->removeProperty(0x5, PropertyAddress("bcvl"));
    log.clear();
    // Only the value is left out; the scope and element still print, and only the failed value
    // read is logged.
    EXPECT_EQ(mute->debugDescription(), "<MuteControl: 0x5, (output, main)>");
    EXPECT_EQ(lines(Level::error).size(), 1U);
}

TEST_F(Controls, LevelsConvertOnTheControlsCurveAndReadTheirRangeInDecibels) {
    const auto volume = addControl<VolumeControl>(0x6, kAudioLevelControlClassID, kAudioVolumeControlClassID,
                                                  kAudioObjectPropertyScopeOutput, 1);
    // Both the scalar and the decibel value are seeded settable, so the setters below reach the
    // backend.
    virtualBackend->setValue(0x6, PropertyAddress("lcsv"), Float32{0.5F}, Settable::yes);
    virtualBackend->setValue(0x6, PropertyAddress("lcdv"), Float32{-6}, Settable::yes);
    EXPECT_EQ(volume->debugDescription(), "<VolumeControl: 0x6, (output, 1), 0.5>");
    volume->setScalarValue(1);
    // The scalar prints with at least one decimal: 0.5 as 0.5, 1 as 1.0.
    EXPECT_EQ(volume->debugDescription(), "<VolumeControl: 0x6, (output, 1), 1.0>");
    EXPECT_EQ(volume->dbValue(), -6.0F);
    volume->setDbValue(-3);
    // The setter writes -3 dB into the backend and the next read returns it.
    EXPECT_EQ(volume->dbValue(), -3.0F);

    // The interface answers in the value it was given; one that leaves it untouched gives the input back.
    const auto converter = [](Float32 factor, bool write) {
        hal::VirtualBackend::Accessors accessors;
        accessors.get = [factor, write](std::span<const std::byte>, std::span<std::byte> data, UInt32 *written) {
            Float32 value;
            std::memcpy(&value, data.data(), sizeof value);
            value *= factor;
            if (write)
                std::memcpy(data.data(), &value, sizeof value);
            *written = write ? sizeof value : 0;
            return kAudioHardwareNoError;
        };
        return accessors;
    };
    virtualBackend->setAccessors(0x6, PropertyAddress("lcsd"), converter(-10, true));
    virtualBackend->setAccessors(0x6, PropertyAddress("lcds"), converter(-10, false));
    // The dB converter writes back, so 0.5 * -10 = -5 is returned.
    EXPECT_EQ(volume->convertToDb(0.5F), -5.0F);
    // The scalar converter writes nothing, so the -6 placed in the buffer is what comes back.
    EXPECT_EQ(volume->convertToScalar(-6), -6.0F);

    virtualBackend->setValue(0x6, PropertyAddress("lcdr"), AudioValueRange{-96, 0});
    EXPECT_EQ(volume->dbRange(), (ClosedRange<Float32>{-96, 0}));
    // A NaN bound, or a minimum above the maximum, is not a valid range, and dbRange throws an
    // unspecified error for both.
    for (const AudioValueRange range : {AudioValueRange{NAN, 0}, AudioValueRange{0, -96}}) {
        virtualBackend->setValue(0x6, PropertyAddress("lcdr"), range);
        EXPECT_EQ(thrownBy([&] { volume->dbRange(); })->code(), kAudioHardwareUnspecifiedError);
    }
}

TEST_F(Controls, SelectorsListTheirCurrentItemsAndNameItemsByQualifier) {
    const auto sources =
        addControl<DataSourceControl>(0x7, kAudioSelectorControlClassID, kAudioDataSourceControlClassID);
    const UInt32 current[] = {FourCC("ispk")};
    // Seeded settable so that setCurrentItem below can write the current items.
    virtualBackend->setArray(0x7, PropertyAddress("scci"), std::span<const UInt32>(current), Settable::yes);
    const UInt32 available[] = {FourCC("ispk"), FourCC("hdpn")};
    virtualBackend->setArray(0x7, PropertyAddress("scai"), std::span<const UInt32>(available));
    // The description lists the current items as four-character codes, not the available ones.
    EXPECT_EQ(sources->debugDescription(), "<DataSourceControl: 0x7, (output, main), ['ispk']>");
    EXPECT_EQ(sources->availableItems(), (std::vector<UInt32>{FourCC("ispk"), FourCC("hdpn")}));

    hal::VirtualBackend::Accessors names;
    // Answers only when the qualifier is one 4-byte item ID, and names only 'ispk'; any other item
    // fails the read.
    names.get = [](std::span<const std::byte> qualifier, std::span<std::byte> data, UInt32 *written) {
        UInt32 id = 0;
        if (qualifier.size() != sizeof id)
            return kAudioHardwareBadPropertySizeError;
        std::memcpy(&id, qualifier.data(), sizeof id);
        if (id != FourCC("ispk"))
            return kAudioHardwareIllegalOperationError;
        const CFTypeRef name = corefoundation::bridge("Internal Speakers").transfer();
        std::memcpy(data.data(), &name, sizeof name);
        *written = sizeof name;
        return kAudioHardwareNoError;
    };
    virtualBackend->setAccessors(0x7, PropertyAddress("scin"), names);
    hal::VirtualBackend::Accessors kinds;
    // Echoes the qualifier as the answer, so an item's kind equals its own ID.
    kinds.get = [](std::span<const std::byte> qualifier, std::span<std::byte> data, UInt32 *written) {
        std::memcpy(data.data(), qualifier.data(), sizeof(UInt32));
        *written = sizeof(UInt32);
        return kAudioHardwareNoError;
    };
    virtualBackend->setAccessors(0x7, PropertyAddress("clkk"), kinds);
    EXPECT_EQ(sources->nameOfItem(FourCC("ispk")), "Internal Speakers");
    EXPECT_EQ(sources->kindOfItem(FourCC("hdpn")), FourCC("hdpn"));
    const SelectorControl::Item speakers{0x7, FourCC("ispk")}, headphones{0x7, FourCC("hdpn")};
    EXPECT_EQ(speakers.debugDescription(), "<Item: 'ispk' \"Internal Speakers\">");
    EXPECT_EQ(headphones.kind(), FourCC("hdpn"));
    // Nothing has been logged up to here, since the name and kind reads all succeeded.
    EXPECT_TRUE(log.entries().empty());
    // The name read for 'hdpn' fails, so its description leaves the name out and one error line is
    // logged.
    EXPECT_EQ(headphones.debugDescription(), "<Item: 'hdpn'>");
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioObjectGetPropertyData (0x7, ('scin', global, "
                                                            "main)) failed: 'nope'"});
    EXPECT_NE(std::hash<SelectorControl::Item>()(speakers), std::hash<SelectorControl::Item>()(headphones));

    // An empty selection is still written, as a zero-length value.
    sources->setCurrentItem({});
    EXPECT_EQ(callsTo(Function::setPropertyData, 0x7, FourCC("scci")).at(0).sizeIn, 0U);
    EXPECT_EQ(sources->debugDescription(), "<DataSourceControl: 0x7, (output, main), []>");

    const auto plain = addControl<SelectorControl>(0x9, kAudioSelectorControlClassID, kAudioSelectorControlClassID);
    // An empty current list describes as [] for a plain selector just as for a data source.
    virtualBackend->setArray(0x9, PropertyAddress("scci"), std::span<const UInt32>());
    EXPECT_EQ(plain->debugDescription(), "<SelectorControl: 0x9, (output, main), []>");
}

TEST_F(Controls, StereoPansShowTheirChannelsAndSlidersTheirValue) {
    const auto pan = addControl<StereoPanControl>(0x8, kAudioControlClassID, kAudioStereoPanControlClassID);
    virtualBackend->setValue(0x8, PropertyAddress("spcv"), Float32{0.5F}, Settable::yes);
    const UInt32 channels[] = {1, 2};
    virtualBackend->setArray(0x8, PropertyAddress("spcc"), std::span<const UInt32>(channels), Settable::yes);
    // The description adds the pan value and the channel pair after the scope and element.
    EXPECT_EQ(pan->debugDescription(), "<StereoPanControl: 0x8, (output, main), 0.5, (1, 2)>");
    // The wildcard element is accepted as a channel and reads back unchanged.
    pan->setPanningChannels({2, PropertyElement::wildcard});
    EXPECT_EQ(pan->panningChannels(), (ChannelPair{2, PropertyElement::wildcard}));
    EXPECT_EQ(pan->debugDescription(), "<StereoPanControl: 0x8, (output, main), 0.5, (2, wildcard)>");

    const auto slider = addControl<SliderControl>(0xA, kAudioControlClassID, kAudioSliderControlClassID);
    virtualBackend->setValue(0xA, PropertyAddress("sdrv"), UInt32{3}, Settable::yes);
    const UInt32 bounds[] = {1, 10};
    virtualBackend->setArray(0xA, PropertyAddress("sdrr"), std::span<const UInt32>(bounds));
    // Object IDs print in lowercase hex, so 0xA shows as 0xa.
    EXPECT_EQ(slider->debugDescription(), "<SliderControl: 0xa, (output, main), 3>");
    EXPECT_EQ(slider->range(), (ClosedRange<UInt32>{1, 10}));

    // Answers that form no pair or range fail as reads, and the description falls back.
    const UInt32 three[] = {1, 2, 3};
    const UInt32 reversed[] = {10, 1};
    virtualBackend->setArray(0x8, PropertyAddress("spcc"), std::span<const UInt32>(three));
    // Three channels form no pair, so the read throws.
    EXPECT_EQ(thrownBy([&] { pan->panningChannels(); })->code(), kAudioHardwareUnspecifiedError);
    // The description then drops both the pan value and the channels, although the value alone is
    // still readable.
    EXPECT_EQ(pan->debugDescription(), "<StereoPanControl: 0x8, (output, main)>");
    // Three bounds form no pair, and 10 then 1 puts the minimum above the maximum; both fail as
    // unspecified errors.
    for (const auto &answer : {std::span<const UInt32>(three), std::span<const UInt32>(reversed)}) {
        virtualBackend->setArray(0xA, PropertyAddress("sdrr"), answer);
        EXPECT_EQ(thrownBy([&] { slider->range(); })->code(), kAudioHardwareUnspecifiedError);
    }
}

} // namespace
