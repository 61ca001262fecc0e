/*
 * Tests the device's item families: data sources, clock sources, play-through destinations,
 * nominal line levels and high-pass filter settings. Each family has an all-items selector and a
 * selection selector, both holding arrays of UInt32 ids. Tests seed those arrays through setIDs,
 * read them either as item values (reduced to ids by idsOf) or as raw ids, and write the selection
 * back. Further tests check the byte layout of a selection write, the AudioValueTranslation that
 * turns an id into a name or kind, and that every play-through call carries the play-through
 * scope.
 */
#include "hardware/AudioDevice.h"
#include "tests/hardware/VirtualHAL.h"

#include <cstring>

using namespace halvoria;
using hal::Function;
using Settable = hal::VirtualBackend::Settable;
using oslog::Level;

namespace {

constexpr PropertyScope kOutput = PropertyScope::output;

class DeviceItems : public test_support::VirtualDeviceTest {
protected:
    // Projects items to their id fields in order, so item lists and raw id lists can be compared
    // with one vector equality.
    template <typename Item>
    static std::vector<UInt32> idsOf(const std::vector<Item> &items) {
        std::vector<UInt32> ids;
        for (const Item &item : items)
            ids.push_back(item.id);
        return ids;
    }

    // Seeds a settable UInt32 array. An empty vector seeds a zero-length property, which is still
    // present and readable.
    void setIDs(const PropertyAddress &address, std::vector<UInt32> ids) {
        virtualBackend->setArray(kDevice, address, std::span<const UInt32>(ids), Settable::yes);
    }
};

TEST_F(DeviceItems, AvailableDataSourcesAreItemValuesInTheDevicesOrderReadAlsoWhenThereAreNone) {
    setIDs(PropertyAddress("ssc#", "outp"), {1, 2});
    const auto sources = device->availableDataSources(kOutput);
    // Items carry device, scope and id, and they follow the device's array order: 1, then 2.
    EXPECT_EQ(sources, (std::vector<AudioDevice::DataSource>{{kDevice, kOutput, 1}, {kDevice, kOutput, 2}}));
    const auto journal = backend->journal();
    ASSERT_EQ(journal.size(), 2U); // the size query and the read; no name is asked
    EXPECT_EQ(journal[0].function, Function::getPropertyDataSize);
    // The second call is the data read at the same address as the size query.
    EXPECT_EQ(PropertyAddress(*journal[1].address), PropertyAddress("ssc#", "outp"));

    // An empty list still takes two calls. The size query answers 0, and the read is still made
    // with a zero-size buffer rather than being skipped.
    setIDs(PropertyAddress("ssc#", "inpt"), {});
    backend->clearJournal();
    EXPECT_TRUE(device->availableDataSources(PropertyScope::input).empty());
    ASSERT_EQ(backend->journal().size(), 2U);
    EXPECT_EQ(backend->journal()[1].function, Function::getPropertyData);
    EXPECT_EQ(backend->journal()[1].sizeIn, 0U);

    // A device without data sources in the scope: the size query fails, and so does the list.
    const auto error = thrownBy([&] { device->availableDataSources(PropertyScope::global); });
    EXPECT_EQ(error->code(), kAudioHardwareUnknownPropertyError);
    // Only the size query is logged, so no data read follows its failure.
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioObjectGetPropertyDataSize (0x4f, ('ssc#', global, "
                                                            "main)) failed: 'who?'"});
}

TEST_F(DeviceItems, EachFamilyReadsAllItsItemsAndItsSelectionAndWritesTheSelection) {
    // Each case names a family's two selectors and its scope, together with its five device calls.
    // The loop runs the same script for every family.
    struct Case {
        const char *all;
        const char *selection;
        PropertyScope scope;
        std::function<std::vector<UInt32>()> available;
        std::function<std::vector<UInt32>()> selected;
        std::function<std::vector<UInt32>()> allIDs;
        std::function<std::vector<UInt32>()> selectedIDs;
        std::function<void(std::span<const UInt32>)> select;
    };
    const Case cases[] = {
        {"ssc#", "ssrc", kOutput, [&] { return idsOf(device->availableDataSources(kOutput)); },
         [&] { return idsOf(device->activeDataSources(kOutput)); }, [&] { return device->dataSources(kOutput); },
         [&] { return device->dataSource(kOutput); }, [&](auto ids) { device->setDataSource(ids, kOutput); }},
        {"csc#", "csrc", kOutput, [&] { return idsOf(device->availableClockSources(kOutput)); },
         [&] { return idsOf(device->activeClockSources(kOutput)); }, [&] { return device->clockSources(kOutput); },
         [&] { return device->clockSource(kOutput); }, [&](auto ids) { device->setClockSource(ids, kOutput); }},
        {"mdd#", "mdds", PropertyScope::playThrough, [&] { return idsOf(device->availablePlayThroughDestinations()); },
         [&] { return idsOf(device->selectedPlayThroughDestinations()); },
         [&] { return device->playThroughDestinations(); }, [&] { return device->playThroughDestination(); },
         [&](auto ids) { device->setPlayThroughDestination(ids); }},
        {"nlv#", "nlvl", kOutput, [&] { return idsOf(device->availableChannelNominalLineLevels(kOutput)); },
         [&] { return idsOf(device->selectedChannelNominalLineLevels(kOutput)); },
         [&] { return device->channelNominalLineLevels(kOutput); },
         [&] { return device->channelNominalLineLevel(kOutput); },
         [&](auto ids) { device->setChannelNominalLineLevel(ids, kOutput); }},
        {"hip#", "hipf", kOutput, [&] { return idsOf(device->availableHighPassFilterSettings(kOutput)); },
         [&] { return idsOf(device->selectedHighPassFilterSettings(kOutput)); },
         [&] { return device->highPassFilterSettings(kOutput); },
         [&] { return device->highPassFilterSetting(kOutput); },
         [&](auto ids) { device->setHighPassFilterSetting(ids, kOutput); }},
    };
    for (const Case &c : cases) {
        const PropertyAddress all(PropertySelector(fourCC(c.all)), c.scope);
        const PropertyAddress selection(PropertySelector(fourCC(c.selection)), c.scope);
        // The ids mix FourCC values with the plain number 3 and must come back in the order given.
        setIDs(all, {FourCC("ispk"), FourCC("hdpn"), 3});
        setIDs(selection, {FourCC("hdpn")});
        EXPECT_EQ(c.available(), (std::vector<UInt32>{FourCC("ispk"), FourCC("hdpn"), 3})) << c.all;
        // The raw-id getters must agree with the item getters, for both the full list and the
        // selection.
        EXPECT_EQ(c.allIDs(), c.available()) << c.all;
        EXPECT_EQ(c.selected(), std::vector<UInt32>{FourCC("hdpn")}) << c.selection;
        EXPECT_EQ(c.selectedIDs(), c.selected()) << c.selection;

        const UInt32 two[] = {3, FourCC("ispk")};
        // Two ids written in a new order must read back in that order, and writing none must leave
        // an empty selection.
        c.select(two);
        EXPECT_EQ(c.selectedIDs(), (std::vector<UInt32>{3, FourCC("ispk")})) << c.selection;
        c.select({});
        EXPECT_TRUE(c.selectedIDs().empty()) << c.selection;
    }
    // No step of any family may log an error.
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(DeviceItems, ASelectionIsWrittenAsFourBytesPerIdInTheOrderGiven) {
    // Seeding csrc makes the property present and settable; callsTo then filters the recorded
    // writes by that selector.
    setIDs(PropertyAddress("csrc", "inpt"), {0});
    const UInt32 one[] = {7};
    const UInt32 two[] = {9, 8};
    device->setClockSource(one, PropertyScope::input);
    device->setClockSource(two, PropertyScope::input);
    device->setClockSource({}, PropertyScope::input);
    const auto writes = callsTo(Function::setPropertyData, kDevice, FourCC("csrc"));
    ASSERT_EQ(writes.size(), 3U);
    // One id is written as four bytes and two ids as eight, in the order given. The expected bytes
    // 9,0,0,0,8,0,0,0 show each UInt32 laid out low byte first.
    EXPECT_EQ(writes[0].sizeIn, 4U);
    EXPECT_EQ(writes[1].sizeIn, 8U);
    EXPECT_EQ(writes[1].bytesIn, (std::vector<std::byte>{std::byte{9}, {}, {}, {}, std::byte{8}, {}, {}, {}}));
    // Selecting nothing is still written, as a zero-size call.
    EXPECT_EQ(writes[2].sizeIn, 0U);
    EXPECT_EQ(PropertyAddress(*writes[0].address), PropertyAddress("csrc", "inpt"));
}

TEST_F(DeviceItems, NamesAndKindsTranslateTheIdAsFourBytes) {
    UInt32 inputSize = 0;
    hal::VirtualBackend::Accessors names;
    // Unpacks the AudioValueTranslation sent by the device and records its input size. It answers
    // only for the id ispk, by copying a string reference into the output buffer; any other id
    // fails with the illegal-operation status.
    names.get = [&](std::span<const std::byte>, std::span<std::byte> data, UInt32 *written) {
        AudioValueTranslation translation;
        std::memcpy(&translation, data.data(), sizeof translation);
        inputSize = translation.mInputDataSize;
        UInt32 id = 0;
        std::memcpy(&id, translation.mInputData, sizeof id);
        if (id != FourCC("ispk"))
            return kAudioHardwareIllegalOperationError;
        const CFTypeRef name = corefoundation::bridge("Internal Speakers").transfer();
        std::memcpy(translation.mOutputData, &name, sizeof name);
        *written = sizeof translation;
        return kAudioHardwareNoError;
    };
    virtualBackend->setAccessors(kDevice, PropertyAddress("lscn", "outp"), names);
    EXPECT_EQ(device->nameOfDataSource(FourCC("ispk"), kOutput), "Internal Speakers");
    // The id is passed as exactly four bytes.
    EXPECT_EQ(inputSize, 4U);
    const auto reads = callsTo(Function::getPropertyData, kDevice, FourCC("lscn"));
    ASSERT_EQ(reads.size(), 1U);
    // There is one read, and its size is the whole translation struct.
    EXPECT_EQ(reads[0].sizeIn, sizeof(AudioValueTranslation));
    // DataSource::name performs the same translation, built from device, scope and id alone.
    EXPECT_EQ(AudioDevice::DataSource({kDevice, kOutput, FourCC("ispk")}).name(), "Internal Speakers");

    // An id the device does not know fails with its status.
    const auto error = thrownBy([&] { device->nameOfDataSource(FourCC("spdf"), kOutput); });
    EXPECT_EQ(error->code(), kAudioHardwareIllegalOperationError);
    // The description names the selector, the scope and the object, but not the id that was asked
    // for.
    EXPECT_EQ(descriptionOf(error), "The property 'lscn' in scope output on audio object 0x4f could not be retrieved.");
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioObjectGetPropertyData (0x4f, ('lscn', output, "
                                                            "main)) failed: 'nope'"});

    hal::VirtualBackend::Accessors kinds;
    // Answers id + 1, so the result proves the id reached the device: 41 comes back as 42.
    kinds.get = [](std::span<const std::byte>, std::span<std::byte> data, UInt32 *written) {
        AudioValueTranslation translation;
        std::memcpy(&translation, data.data(), sizeof translation);
        UInt32 id = 0;
        std::memcpy(&id, translation.mInputData, sizeof id);
        const UInt32 kind = id + 1;
        std::memcpy(translation.mOutputData, &kind, sizeof kind);
        *written = sizeof translation;
        return kAudioHardwareNoError;
    };
    virtualBackend->setAccessors(kDevice, PropertyAddress("csck", "inpt"), kinds);
    EXPECT_EQ(device->kindOfClockSource(41, PropertyScope::input), 42U);
    // setNameTranslation is the fixture's shortcut for a table of id-to-name pairs. Here it serves
    // play-through destinations and high-pass settings.
    setNameTranslation(kDevice, PropertyAddress("mddc", "ptru"), {{5, "Line Out"}});
    EXPECT_EQ(device->nameOfPlayThroughDestination(5), "Line Out");
    setNameTranslation(kDevice, PropertyAddress("hipl", "inpt"), {{6, "80 Hz"}});
    EXPECT_EQ(device->nameOfHighPassFilterSetting(6, PropertyScope::input), "80 Hz");
}

TEST_F(DeviceItems, PlayThroughAlwaysUsesItsOwnScope) {
    // Every seeded property exists only in play-through scope, so a method that used output or
    // global scope would find nothing.
    const auto at = [](const char *selector, UInt32 element = 0) {
        return PropertyAddress(PropertySelector(fourCC(selector)), PropertyScope::playThrough, element);
    };
    // The read-only thru holds 3, and any non-zero value reads as true.
    virtualBackend->setValue(kDevice, at("thru"), UInt32{3});
    virtualBackend->setValue(kDevice, at("thrs", 2), UInt32{0}, Settable::yes);
    virtualBackend->setValue(kDevice, at("mvsc", 1), Float32{0.25F}, Settable::yes);
    virtualBackend->setValue(kDevice, at("mvdb", 1), Float32{-12}, Settable::yes);
    virtualBackend->setValue(kDevice, at("mvd#", 1), AudioValueRange{-60, 6});
    // mv2d is a plain stored value, so converting 0.5 returns the stored -6 whatever input is
    // sent.
    virtualBackend->setValue(kDevice, at("mv2d", 1), Float32{-6});
    virtualBackend->setValue(kDevice, at("mspn"), Float32{0.5F}, Settable::yes);
    const UInt32 channels[] = {3, 4};
    virtualBackend->setArray(kDevice, at("msp#"), std::span<const UInt32>(channels), Settable::yes);

    EXPECT_TRUE(device->playThrough(0));
    EXPECT_FALSE(device->playThroughSolo(2));
    device->setPlayThroughSolo(true, 2);
    EXPECT_TRUE(device->playThroughSolo(2));
    EXPECT_EQ(device->playThroughVolumeScalar(1), 0.25F);
    device->setPlayThroughVolumeScalar(0.75F, 1);
    EXPECT_EQ(device->playThroughVolumeScalar(1), 0.75F);
    EXPECT_EQ(device->playThroughVolumeDb(1), -12.0F);
    EXPECT_EQ(device->playThroughVolumeRangeDb(1), (ClosedRange<Float32>{-60, 6}));
    EXPECT_EQ(device->convertPlayThroughVolumeToDb(0.5F, 1), -6.0F);
    EXPECT_EQ(device->playThroughStereoPan(), 0.5F);
    EXPECT_EQ(device->playThroughStereoPanChannels(), (AudioDevice::ChannelPair{3, 4}));
    device->setPlayThroughStereoPanChannels({1, 2});
    EXPECT_EQ(device->playThroughStereoPanChannels(), (AudioDevice::ChannelPair{1, 2}));
    // Every recorded call, read or write, must carry the play-through scope.
    for (const auto &call : backend->journal())
        EXPECT_EQ(call.address->mScope, kAudioObjectPropertyScopePlayThrough);

    // A failure names the scope "playthrough".
    const auto error = thrownBy([&] { device->convertPlayThroughVolumeToScalar(-6, 1); });
    EXPECT_EQ(descriptionOf(error),
              "The property 'mv2s' in scope playthrough on audio object 0x4f could not be retrieved.");
    // mv2s was never seeded, so the conversion fails. The log spells element 1 as a number, where
    // element 0 appears as main.
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioObjectGetPropertyData (0x4f, ('mv2s', playthrough, "
                                                            "1)) failed: 'who?'"});
}

} // namespace
