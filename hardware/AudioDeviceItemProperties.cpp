// The selectable items of a device: data sources, clock sources, play-through destinations, line levels
// and high-pass filter settings, with the play-through controls.

#include "hardware/AudioDevice.h"

namespace halvoria {

namespace {

// All play-through properties live in this one scope, so their accessors take no scope argument.
constexpr PropertyScope kPlayThrough = PropertyScope::playThrough;

} // namespace

// Reads an array of item ids at the scope's main element. Both the selected ids (singular
// selectors) and the offered ids (plural selectors) come through here.
std::vector<UInt32> AudioDevice::itemIDs(AudioObjectPropertySelector selector, PropertyScope scope) const {
    return getProperty(PropertyAddress(PropertySelector(selector), scope), elementType<UInt32>);
}

// The span is written as the property's entire array value. A caller adding one item must
// therefore pass the whole list it wants selected.
void AudioDevice::setItemIDs(AudioObjectPropertySelector selector, std::span<const UInt32> ids,
                             PropertyScope scope) const {
    setPropertyData(objectID(), PropertyAddress(PropertySelector(selector), scope), ids);
}

// Turns the ids at one selector into item values, in the device's order. The same template serves
// the offered lists (plural selectors) and the current selections (singular ones).
template <typename Item>
std::vector<Item> AudioDevice::items(AudioObjectPropertySelector selector, PropertyScope scope) const {
    // A single read: the items are built from this snapshot, so a selection changed afterwards is
    // not reflected in them.
    const auto ids = itemIDs(selector, scope);
    std::vector<Item> items;
    items.reserve(ids.size());
    for (UInt32 id : ids) {
        // PlayThroughDestination has no scope member, so its aggregate takes two values. The other
        // kinds take three, including the scope the ids were read at.
        if constexpr (std::is_same_v<Item, PlayThroughDestination>)
            items.push_back(Item{objectID(), id});
        else
            items.push_back(Item{objectID(), scope, id});
    }
    return items;
}

// Raw ids of the data sources now in use; activeDataSources returns the same list as items.
std::vector<UInt32> AudioDevice::dataSource(PropertyScope scope) const {
    return itemIDs(kAudioDevicePropertyDataSource, scope);
}

// Takes a span, so a single id is written as a one-element array.
void AudioDevice::setDataSource(std::span<const UInt32> ids, PropertyScope scope) const {
    setItemIDs(kAudioDevicePropertyDataSource, ids, scope);
}

// The plural selector: every data source the device offers in the scope, whether selected or not.
std::vector<UInt32> AudioDevice::dataSources(PropertyScope scope) const {
    return itemIDs(kAudioDevicePropertyDataSources, scope);
}

// Builds a throwaway item only to reuse its translation, so it fails the way a name read does.
std::string AudioDevice::nameOfDataSource(UInt32 id, PropertyScope scope) const {
    return DataSource{objectID(), scope, id}.name();
}

// Offered because data sources carry a kind selector. Line levels and filter settings have none,
// so they have no kindOf accessor.
UInt32 AudioDevice::kindOfDataSource(UInt32 id, PropertyScope scope) const {
    return DataSource{objectID(), scope, id}.kind();
}

// Built from the plural selector, so it holds every offered source.
std::vector<AudioDevice::DataSource> AudioDevice::availableDataSources(PropertyScope scope) const {
    return items<DataSource>(kAudioDevicePropertyDataSources, scope);
}

// Built from the singular selector, so it holds the sources in use now.
std::vector<AudioDevice::DataSource> AudioDevice::activeDataSources(PropertyScope scope) const {
    return items<DataSource>(kAudioDevicePropertyDataSource, scope);
}

// Clock sources follow the data source pattern exactly, with their own selectors.
std::vector<UInt32> AudioDevice::clockSource(PropertyScope scope) const {
    return itemIDs(kAudioDevicePropertyClockSource, scope);
}

void AudioDevice::setClockSource(std::span<const UInt32> ids, PropertyScope scope) const {
    setItemIDs(kAudioDevicePropertyClockSource, ids, scope);
}

std::vector<UInt32> AudioDevice::clockSources(PropertyScope scope) const {
    return itemIDs(kAudioDevicePropertyClockSources, scope);
}

std::string AudioDevice::nameOfClockSource(UInt32 id, PropertyScope scope) const {
    return ClockSource{objectID(), scope, id}.name();
}

// Clock sources also carry a kind selector, so kind() compiles for them.
UInt32 AudioDevice::kindOfClockSource(UInt32 id, PropertyScope scope) const {
    return ClockSource{objectID(), scope, id}.kind();
}

std::vector<AudioDevice::ClockSource> AudioDevice::availableClockSources(PropertyScope scope) const {
    return items<ClockSource>(kAudioDevicePropertyClockSources, scope);
}

std::vector<AudioDevice::ClockSource> AudioDevice::activeClockSources(PropertyScope scope) const {
    return items<ClockSource>(kAudioDevicePropertyClockSource, scope);
}

// Read only here; the element picks the play-through channel.
bool AudioDevice::playThrough(PropertyElement element) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyPlayThru, kPlayThrough, element));
}

// Play-through solo per element, written by setPlayThroughSolo at the same address.
bool AudioDevice::playThroughSolo(PropertyElement element) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyPlayThruSolo, kPlayThrough, element));
}

void AudioDevice::setPlayThroughSolo(bool solo, PropertyElement element) const {
    setFlagProperty(PropertyAddress(kAudioDevicePropertyPlayThruSolo, kPlayThrough, element), solo);
}

// Play-through volume repeats the main volume set (scalar, decibels, range, conversions) at the
// play-through scope, with only the channel left to choose.
Float32 AudioDevice::playThroughVolumeScalar(PropertyElement channel) const {
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertyPlayThruVolumeScalar, kPlayThrough, channel));
}

void AudioDevice::setPlayThroughVolumeScalar(Float32 volume, PropertyElement channel) const {
    setProperty(PropertyAddress(kAudioDevicePropertyPlayThruVolumeScalar, kPlayThrough, channel), volume);
}

Float32 AudioDevice::playThroughVolumeDb(PropertyElement channel) const {
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertyPlayThruVolumeDecibels, kPlayThrough, channel));
}

void AudioDevice::setPlayThroughVolumeDb(Float32 volume, PropertyElement channel) const {
    setProperty(PropertyAddress(kAudioDevicePropertyPlayThruVolumeDecibels, kPlayThrough, channel), volume);
}

ClosedRange<Float32> AudioDevice::playThroughVolumeRangeDb(PropertyElement channel) const {
    return detail::readDecibelRange(
        objectID(), PropertyAddress(kAudioDevicePropertyPlayThruVolumeRangeDecibels, kPlayThrough, channel));
}

// Converts through the play-through control's curve; the call leaves the device's volume as it is.
Float32 AudioDevice::convertPlayThroughVolumeToDb(Float32 scalar, PropertyElement channel) const {
    return getProperty<Float32>(
        PropertyAddress(kAudioDevicePropertyPlayThruVolumeScalarToDecibels, kPlayThrough, channel), std::nullopt,
        scalar);
}

Float32 AudioDevice::convertPlayThroughVolumeToScalar(Float32 db, PropertyElement channel) const {
    return getProperty<Float32>(
        PropertyAddress(kAudioDevicePropertyPlayThruVolumeDecibelsToScalar, kPlayThrough, channel), std::nullopt, db);
}

// Pan of the play-through path, from 0.0 left to 1.0 right, across the channels that
// playThroughStereoPanChannels names.
Float32 AudioDevice::playThroughStereoPan() const {
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertyPlayThruStereoPan, kPlayThrough));
}

void AudioDevice::setPlayThroughStereoPan(Float32 pan) const {
    setProperty(PropertyAddress(kAudioDevicePropertyPlayThruStereoPan, kPlayThrough), pan);
}

// Read at the play-through scope's main element, like the pan.
AudioDevice::ChannelPair AudioDevice::playThroughStereoPanChannels() const {
    return detail::readChannelPair(objectID(),
                                   PropertyAddress(kAudioDevicePropertyPlayThruStereoPanChannels, kPlayThrough));
}

void AudioDevice::setPlayThroughStereoPanChannels(const ChannelPair &channels) const {
    detail::writeChannelPair(objectID(), PropertyAddress(kAudioDevicePropertyPlayThruStereoPanChannels, kPlayThrough),
                             channels);
}

// kPlayThrough is always the scope here, which matches PlayThroughDestination storing none.
std::vector<UInt32> AudioDevice::playThroughDestination() const {
    return itemIDs(kAudioDevicePropertyPlayThruDestination, kPlayThrough);
}

void AudioDevice::setPlayThroughDestination(std::span<const UInt32> ids) const {
    setItemIDs(kAudioDevicePropertyPlayThruDestination, ids, kPlayThrough);
}

std::vector<UInt32> AudioDevice::playThroughDestinations() const {
    return itemIDs(kAudioDevicePropertyPlayThruDestinations, kPlayThrough);
}

// Destinations have no kind accessor; only the name translation is offered.
std::string AudioDevice::nameOfPlayThroughDestination(UInt32 id) const {
    return PlayThroughDestination{objectID(), id}.name();
}

// The items are built without a scope, the two-value branch in items.
std::vector<AudioDevice::PlayThroughDestination> AudioDevice::availablePlayThroughDestinations() const {
    return items<PlayThroughDestination>(kAudioDevicePropertyPlayThruDestinations, kPlayThrough);
}

std::vector<AudioDevice::PlayThroughDestination> AudioDevice::selectedPlayThroughDestinations() const {
    return items<PlayThroughDestination>(kAudioDevicePropertyPlayThruDestination, kPlayThrough);
}

// Line levels are ids chosen per scope; they have a name but no kind.
std::vector<UInt32> AudioDevice::channelNominalLineLevel(PropertyScope scope) const {
    return itemIDs(kAudioDevicePropertyChannelNominalLineLevel, scope);
}

void AudioDevice::setChannelNominalLineLevel(std::span<const UInt32> ids, PropertyScope scope) const {
    setItemIDs(kAudioDevicePropertyChannelNominalLineLevel, ids, scope);
}

std::vector<UInt32> AudioDevice::channelNominalLineLevels(PropertyScope scope) const {
    return itemIDs(kAudioDevicePropertyChannelNominalLineLevels, scope);
}

// Name only, since these items carry no kind selector.
std::string AudioDevice::nameOfChannelNominalLineLevel(UInt32 id, PropertyScope scope) const {
    return ChannelNominalLineLevel{objectID(), scope, id}.name();
}

std::vector<AudioDevice::ChannelNominalLineLevel>
AudioDevice::availableChannelNominalLineLevels(PropertyScope scope) const {
    return items<ChannelNominalLineLevel>(kAudioDevicePropertyChannelNominalLineLevels, scope);
}

std::vector<AudioDevice::ChannelNominalLineLevel>
AudioDevice::selectedChannelNominalLineLevels(PropertyScope scope) const {
    return items<ChannelNominalLineLevel>(kAudioDevicePropertyChannelNominalLineLevel, scope);
}

// High-pass filter settings follow the line level pattern: ids, offered list, name, and no kind.
std::vector<UInt32> AudioDevice::highPassFilterSetting(PropertyScope scope) const {
    return itemIDs(kAudioDevicePropertyHighPassFilterSetting, scope);
}

void AudioDevice::setHighPassFilterSetting(std::span<const UInt32> ids, PropertyScope scope) const {
    setItemIDs(kAudioDevicePropertyHighPassFilterSetting, ids, scope);
}

std::vector<UInt32> AudioDevice::highPassFilterSettings(PropertyScope scope) const {
    return itemIDs(kAudioDevicePropertyHighPassFilterSettings, scope);
}

std::string AudioDevice::nameOfHighPassFilterSetting(UInt32 id, PropertyScope scope) const {
    return HighPassFilterSetting{objectID(), scope, id}.name();
}

std::vector<AudioDevice::HighPassFilterSetting>
AudioDevice::availableHighPassFilterSettings(PropertyScope scope) const {
    return items<HighPassFilterSetting>(kAudioDevicePropertyHighPassFilterSettings, scope);
}

// Built from the singular selector: the settings in effect now for the scope.
std::vector<AudioDevice::HighPassFilterSetting> AudioDevice::selectedHighPassFilterSettings(PropertyScope scope) const {
    return items<HighPassFilterSetting>(kAudioDevicePropertyHighPassFilterSetting, scope);
}

} // namespace halvoria
