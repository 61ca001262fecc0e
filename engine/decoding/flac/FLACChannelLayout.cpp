#include "engine/decoding/flac/FLACChannelLayout.h"

#include "engine/KMRAudioEngine.h"
#include "platform/audiotoolbox/AudioFormat.h"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kmr::flac {

namespace {

// The key is 34 characters; with "0x0" that makes the shortest length of 37, so a value written as
// "3F" (36 characters in all) is skipped as too short.
constexpr std::string_view kChannelMaskKey = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";
// The key and the shortest value worth reading, "0x0".
constexpr std::size_t kShortestChannelMaskComment = 37;
// SPEAKER_FRONT_LEFT through SPEAKER_TOP_BACK_RIGHT.
constexpr std::uint32_t kLargestChannelMask = 0x3FFFF;

// The hexadecimal number at the start of the text, after an optional 0x; parsing stops at the
// first other character and saturates instead of wrapping.
std::uint64_t parseHexadecimal(std::string_view text) {
    // Examples: "0x3F" gives 63, "3fz" gives 63 because parsing stops at the z, and "" gives 0.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        // Once the value exceeds UINT64_MAX >> 4 another digit would lose high bits, so it jumps
        // to UINT64_MAX and stays there, which then fails the mask range check.
        value = value > (UINT64_MAX >> 4) ? UINT64_MAX : (value << 4) | digit;
    }
    return value;
}

std::shared_ptr<avfaudio::AVAudioChannelLayout> layoutForBitmap(std::uint32_t channelMask) {
    const AudioChannelBitmap bitmap = channelMask;
    UInt32 size = 0;
    // The size is asked for first and storage of that size filled next; an error or a size smaller
    // than one AudioChannelLayout yields null.
    if (AudioFormatGetPropertyInfo(kAudioFormatProperty_ChannelLayoutForBitmap, sizeof bitmap, &bitmap, &size) != 0 ||
        size < sizeof(AudioChannelLayout))
        return nullptr;
    std::vector<std::byte> storage(size);
    if (AudioFormatGetProperty(kAudioFormatProperty_ChannelLayoutForBitmap, sizeof bitmap, &bitmap, &size,
                               storage.data()) != 0 ||
        size < sizeof(AudioChannelLayout))
        return nullptr;
    return avfaudio::AVAudioChannelLayout::layoutWithLayout(
        reinterpret_cast<const AudioChannelLayout *>(storage.data()));
}

} // namespace

std::uint32_t channelMaskFromComments(const FLAC__StreamMetadata_VorbisComment &comments, std::uint32_t channelMask) {
    for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
        const FLAC__StreamMetadata_VorbisComment_Entry &entry = comments.comments[i];
        if (entry.entry == nullptr || entry.length < kShortestChannelMaskComment)
            continue;
        const std::string_view comment(reinterpret_cast<const char *>(entry.entry), entry.length);
        if (!comment.starts_with(kChannelMaskKey))
            continue;
        // Only logged; the loop goes on and the later value replaces the earlier one.
        if (channelMask != 0)
            kmr::log::audioDecoder().debug("Multiple WAVEFORMATEXTENSIBLE_CHANNEL_MASK Vorbis comments");
        const std::string_view value = comment.substr(kChannelMaskKey.size());
        const std::uint64_t parsed = parseHexadecimal(value);
        // A value of 0 or above 0x3FFFF clears the mask, even one set by an earlier comment:
        // "0x40000" parses to 262144 and leaves 0 unless a later comment is valid.
        if (parsed == 0 || parsed > kLargestChannelMask) {
            kmr::log::audioDecoder().error("Invalid value \"%{public}s\" for WAVEFORMATEXTENSIBLE_CHANNEL_MASK",
                                           std::string(value));
            channelMask = 0;
        } else {
            channelMask = static_cast<std::uint32_t>(parsed);
        }
    }
    return channelMask;
}

std::shared_ptr<avfaudio::AVAudioChannelLayout> channelLayout(std::uint32_t channelMask, std::uint32_t channels) {
    if (channelMask != 0) {
        const int maskChannels = std::popcount(channelMask);
        // Mask 0x3F has six bits and fits a six-channel stream; mask 0x3 on six channels is logged
        // and the count's default layout is used.
        if (static_cast<std::uint32_t>(maskChannels) == channels) {
            // If the platform gives no layout for a matching mask, the count's default is used
            // without a log.
            if (auto layout = layoutForBitmap(channelMask))
                return layout;
        } else {
            kmr::log::audioDecoder().error("Ignoring invalid channel mask 0x%x (%d channels) for %u-channel stream",
                                           channelMask, maskChannels, channels);
        }
    }

    AudioChannelLayoutTag tag;
    switch (channels) {
    case 1: tag = kAudioChannelLayoutTag_Mono; break;
    case 2: tag = kAudioChannelLayoutTag_Stereo; break;
    case 3: tag = kAudioChannelLayoutTag_MPEG_3_0_A; break; // L R C
    case 4: tag = kAudioChannelLayoutTag_WAVE_4_0_B; break; // L R Rls Rrs
    case 5: tag = kAudioChannelLayoutTag_MPEG_5_0_A; break; // L R C Ls Rs
    case 6: tag = kAudioChannelLayoutTag_MPEG_5_1_A; break; // L R C LFE Ls Rs
    case 7: tag = kAudioChannelLayoutTag_WAVE_6_1; break;   // L R C LFE Cs Ls Rs
    case 8: tag = kAudioChannelLayoutTag_WAVE_7_1; break;   // L R C LFE Rls Rrs Ls Rs
    // Zero channels or more than eight have no default and yield null.
    default: return nullptr;
    }
    return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(tag);
}

} // namespace kmr::flac
