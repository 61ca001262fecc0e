/*
 * Builds an immutable property set by copying only the seven known keys out of a dictionary, then
 * answers typed reads by looking the key up and converting the stored value. Every typed getter
 * goes through objectForKey, so a missing key and a value of an unreadable kind both come back as
 * nothing rather than as a default.
 */
#include "engine/files/KMRAudioProperties.h"

#include <array>

namespace {

// The only keys the constructor copies; any other key of the incoming dictionary is dropped, so
// adding a property needs an entry here as well as a getter.
constexpr std::array<const char *, 7> kKeys = {
    KMRAudioPropertiesKeyFormatName, KMRAudioPropertiesKeyFrameLength, KMRAudioPropertiesKeyChannelCount,
    KMRAudioPropertiesKeyBitDepth,   KMRAudioPropertiesKeySampleRate,  KMRAudioPropertiesKeyDuration,
    KMRAudioPropertiesKeyBitrate,
};

} // namespace

KMRAudioProperties::KMRAudioProperties(const foundation::Dictionary &dictionaryRepresentation) {
    // A key absent from the input stays absent, so its getter later reports nothing instead of a
    // zero.
    for (const char *key : kKeys) {
        if (const auto found = dictionaryRepresentation.find(key); found != dictionaryRepresentation.end())
            dictionary_.emplace(key, found->second);
    }
}

// Returns a copy of the stored value, or nothing when the key is not held; every getter below
// builds on this.
std::optional<foundation::Value> KMRAudioProperties::objectForKey(std::string_view key) const {
    const auto found = dictionary_.find(key);
    if (found == dictionary_.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> KMRAudioProperties::formatName() const {
    const auto value = objectForKey(KMRAudioPropertiesKeyFormatName);
    // A value under "Format Name" that holds no text reads as absent.
    if (!value || !value->asString())
        return std::nullopt;
    return *value->asString();
}

std::optional<std::int64_t> KMRAudioProperties::frameLength() const {
    const auto value = objectForKey(KMRAudioPropertiesKeyFrameLength);
    return value ? value->asInt64() : std::nullopt;
}

std::optional<std::uint32_t> KMRAudioProperties::channelCount() const {
    const auto value = objectForKey(KMRAudioPropertiesKeyChannelCount);
    // Read as an unsigned 64-bit number first, then narrowed to the 32-bit result type.
    const auto count = value ? value->asUInt64() : std::nullopt;
    if (!count)
        return std::nullopt;
    return static_cast<std::uint32_t>(*count);
}

std::optional<std::int64_t> KMRAudioProperties::bitDepth() const {
    const auto value = objectForKey(KMRAudioPropertiesKeyBitDepth);
    return value ? value->asInt64() : std::nullopt;
}

std::optional<double> KMRAudioProperties::sampleRate() const {
    const auto value = objectForKey(KMRAudioPropertiesKeySampleRate);
    return value ? value->asDouble() : std::nullopt;
}

std::optional<double> KMRAudioProperties::duration() const {
    const auto value = objectForKey(KMRAudioPropertiesKeyDuration);
    return value ? value->asDouble() : std::nullopt;
}

std::optional<double> KMRAudioProperties::bitrate() const {
    const auto value = objectForKey(KMRAudioPropertiesKeyBitrate);
    return value ? value->asDouble() : std::nullopt;
}
