#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Keys of the audio properties.
inline constexpr char KMRAudioPropertiesKeyFormatName[] = "Format Name";
inline constexpr char KMRAudioPropertiesKeyFrameLength[] = "Frame Length";
inline constexpr char KMRAudioPropertiesKeyChannelCount[] = "Channel Count";
inline constexpr char KMRAudioPropertiesKeyBitDepth[] = "Bit Depth";
inline constexpr char KMRAudioPropertiesKeySampleRate[] = "Sample Rate";
inline constexpr char KMRAudioPropertiesKeyDuration[] = "Duration";
inline constexpr char KMRAudioPropertiesKeyBitrate[] = "Bitrate";

// A file's audio properties as the format classes read them: an immutable dictionary of the seven
// keys above, each present only where the format knows it. Shared as
// std::shared_ptr<const KMRAudioProperties>.
class KMRAudioProperties {
public:
    // No properties.
    KMRAudioProperties() = default;
    // The values of the seven keys; every other key is dropped.
    explicit KMRAudioProperties(const foundation::Dictionary &dictionaryRepresentation);

    const foundation::Dictionary &dictionaryRepresentation() const noexcept { return dictionary_; }
    // The value under any key, or nothing.
    std::optional<foundation::Value> objectForKey(std::string_view key) const;

    // The typed values; each is absent when its key is (or holds no number).
    std::optional<std::string> formatName() const;
    std::optional<std::int64_t> frameLength() const;
    std::optional<std::uint32_t> channelCount() const;
    std::optional<std::int64_t> bitDepth() const;
    std::optional<double> sampleRate() const;
    std::optional<double> duration() const;
    std::optional<double> bitrate() const;

private:
    foundation::Dictionary dictionary_;
};
