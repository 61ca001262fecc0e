/*
 * Answers format and channel-layout questions asked by property. Both public entry points hand the
 * property and specifier to Ask, which checks the specifier's size, works out the answer with the
 * format-name table, the channel-layout table functions or the writable-type list, and returns a
 * Result holding a status and an Answer variant. AudioFormatGetPropertyInfo reports only the
 * answer's byte size through SizeOf. AudioFormatGetProperty works the answer out again, checks the
 * caller's buffer against that size, then copies it out according to the alternative it holds.
 * Nothing is kept between calls, so asking for the size first means every answer is computed
 * twice.
 */
#include "platform/audiotoolbox/AudioFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "platform/audiotoolbox/ChannelLayoutTable.h"
#include "platform/audiotoolbox/ffmpeg/WritableTypes.h"
#include "platform/coreaudio/KMRAudioFormat.h"

namespace {

struct FormatName {
    AudioFormatID formatID;
    const char *name;
};

// Searched front to back by NameOfFormat; a format ID missing from this table makes
// kAudioFormatProperty_FormatName fail with kAudioFormatUnknownFormatError.
constexpr FormatName kFormatNames[] = {
    {kAudioFormatLinearPCM, "Linear PCM"},
    {kAudioFormatAC3, "AC-3"},
    {kAudioFormat60958AC3, "AC-3 over IEC 60958"},
    {kAudioFormatAppleIMA4, "IMA 4:1 ADPCM"},
    {kAudioFormatMPEG4AAC, "AAC"},
    {kAudioFormatMPEG4AAC_HE, "HE-AAC"},
    {kAudioFormatMPEG4AAC_HE_V2, "HE-AAC v2"},
    {kAudioFormatMPEG4AAC_LD, "AAC-LD"},
    {kAudioFormatMPEG4AAC_ELD, "AAC-ELD"},
    {kAudioFormatULaw, "µ-law 2:1"},
    {kAudioFormatALaw, "A-law 2:1"},
    {kAudioFormatMPEGLayer1, "MPEG Layer 1"},
    {kAudioFormatMPEGLayer2, "MPEG Layer 2"},
    {kAudioFormatMPEGLayer3, "MPEG Layer 3"},
    {kAudioFormatAppleLossless, "Apple Lossless"},
    {kAudioFormatEnhancedAC3, "Enhanced AC-3"},
    {kAudioFormatFLAC, "FLAC"},
    {kAudioFormatOpus, "Opus"},
    {KMRAudioFormatDSD, "DSD"},
    {KMRAudioFormatShorten, "Shorten"},
    {KMRAudioFormatLibsndfile, "Sound File"},
    {KMRAudioFormatModule, "Module"},
    {KMRAudioFormatMonkeysAudio, "Monkey's Audio"},
    {KMRAudioFormatMusepack, "Musepack"},
    {KMRAudioFormatSpeex, "Speex"},
    {KMRAudioFormatVorbis, "Vorbis"},
    {KMRAudioFormatTrueAudio, "True Audio"},
    {KMRAudioFormatWavPack, "WavPack"},
};

// "16-bit little-endian signed integer", "32-bit float", "24.8-bit big-endian signed integer".
std::string SampleDescription(const AudioStreamBasicDescription &asbd) {
    // For fixed-point PCM, e.g. 32 bits per channel with 8 fraction bits, the name becomes
    // "24.8-bit"; a fraction count of zero, or one not below the bit depth, falls back to the
    // plain bit count.
    const UInt32 fractionBits =
        (asbd.mFormatFlags & kLinearPCMFormatFlagsSampleFractionMask) >> kLinearPCMFormatFlagsSampleFractionShift;
    std::string text = fractionBits != 0 && fractionBits < asbd.mBitsPerChannel
                           ? std::to_string(asbd.mBitsPerChannel - fractionBits) + "." + std::to_string(fractionBits)
                           : std::to_string(asbd.mBitsPerChannel);
    text += "-bit";
    // Samples of 8 bits or fewer are a single byte and have no byte order, so no endianness is
    // named for them.
    if (asbd.mBitsPerChannel > 8)
        text += (asbd.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0 ? " big-endian" : " little-endian";
    // The float flag wins over the signed-integer flag; without either, the samples are named
    // unsigned integer.
    if ((asbd.mFormatFlags & kAudioFormatFlagIsFloat) != 0)
        text += " float";
    else
        text += (asbd.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0 ? " signed integer" : " unsigned integer";
    return text;
}

// "Linear PCM, 16-bit little-endian signed integer, 2 channels, 44100 Hz",
// "Apple Lossless, from 24-bit source, 2 channels, 96000 Hz", "DSD, 2 channels, 2822400 Hz".
std::optional<std::string> NameOfFormat(const AudioStreamBasicDescription &asbd) {
    const auto *found = std::find_if(std::begin(kFormatNames), std::end(kFormatNames),
                                     [&](const FormatName &entry) { return entry.formatID == asbd.mFormatID; });
    if (found == std::end(kFormatNames))
        return std::nullopt;
    std::string name = found->name;
    if (asbd.mFormatID == kAudioFormatLinearPCM) {
        name += ", " + SampleDescription(asbd);
    } else if (asbd.mFormatID == kAudioFormatAppleLossless || asbd.mFormatID == kAudioFormatFLAC) {
        static constexpr const char *kSourceDepths[] = {"16", "20", "24", "32"};
        // The four source-depth flags are the consecutive values 1 to 4, so flags minus one
        // indexes kSourceDepths, e.g. 3 gives "24". FLAC is read with the same flags; any other
        // flag value adds no source depth.
        if (asbd.mFormatFlags >= kAppleLosslessFormatFlag_16BitSourceData &&
            asbd.mFormatFlags <= kAppleLosslessFormatFlag_32BitSourceData)
            name += std::string(", from ") + kSourceDepths[asbd.mFormatFlags - 1] + "-bit source";
    }
    name += asbd.mChannelsPerFrame == 1 ? ", 1 channel" : ", " + std::to_string(asbd.mChannelsPerFrame) + " channels";
    char rate[64];
    // %.10g drops a zero fraction, so 44100.0 prints "44100" while 22050.5 keeps its fraction.
    std::snprintf(rate, sizeof rate, ", %.10g Hz", asbd.mSampleRate);
    return name + rate;
}

// The answer to one question, before it is copied to the caller.
using Answer = std::variant<UInt32, std::string, AudioChannelLayoutPtr, std::vector<UInt32>>;

// On success status is noErr and answer is set; Failure leaves answer empty, so callers check
// status before dereferencing answer.
struct Result {
    OSStatus status = noErr;
    std::optional<Answer> answer;
};

Result Failure(OSStatus status) {
    return {status, std::nullopt};
}

template <typename T>
Result Answered(std::optional<T> value) {
    // An empty optional from a lookup is how an unknown format or unnamed layout becomes
    // kAudioFormatUnknownFormatError.
    return value ? Result{noErr, Answer{std::move(*value)}} : Failure(kAudioFormatUnknownFormatError);
}

// The layout of a specifier that must hold a whole AudioChannelLayout, or null.
const AudioChannelLayout *LayoutSpecifier(UInt32 specifierSize, const void *specifier) {
    // The header (a layout with no descriptions) must fit before mChannelLayoutTag is read; only a
    // descriptions layout then needs room for all its descriptions, e.g. three descriptions need
    // AudioChannelLayoutByteSize(3) bytes.
    if (specifier == nullptr || specifierSize < AudioChannelLayoutByteSize(0))
        return nullptr;
    const auto *layout = static_cast<const AudioChannelLayout *>(specifier);
    if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions &&
        specifierSize < AudioChannelLayoutByteSize(layout->mNumberChannelDescriptions))
        return nullptr;
    return layout;
}

template <typename T>
std::optional<T> ScalarSpecifier(UInt32 specifierSize, const void *specifier) {
    if (specifier == nullptr || specifierSize < sizeof(T))
        return std::nullopt;
    T value;
    // Copying into a local means the caller's specifier need not be aligned for T.
    std::memcpy(&value, specifier, sizeof(T));
    return value;
}

Result AnsweredLayout(AudioChannelLayoutPtr layout) {
    // A null layout means allocation failed, reported as kAudio_MemFullError.
    return layout ? Result{noErr, Answer{std::move(layout)}} : Failure(kAudio_MemFullError);
}

Result LayoutWithChannels(const std::vector<AudioChannelDescription> &channels) {
    auto layout = AudioChannelLayoutAllocate(static_cast<UInt32>(channels.size()));
    if (layout) {
        layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
        std::memcpy(layout->mChannelDescriptions, channels.data(), channels.size() * sizeof(AudioChannelDescription));
    }
    return AnsweredLayout(std::move(layout));
}

// A bitmap of 0 has no channels and fails as an unknown format. If the bitmap's speakers in bit
// order match a named layout, the answer is a layout with no descriptions carrying only that tag;
// otherwise it is one description per speaker.
Result LayoutForBitmap(AudioChannelBitmap bitmap) {
    AudioChannelLayout bitmapLayout{};
    bitmapLayout.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
    bitmapLayout.mChannelBitmap = bitmap;
    const auto channels = audiotoolbox::ChannelsOfLayout(bitmapLayout);
    if (!channels || channels->empty())
        return Failure(kAudioFormatUnknownFormatError);
    const auto tag = audiotoolbox::TagForChannels(*channels);
    if (!tag)
        return LayoutWithChannels(*channels);
    auto layout = AudioChannelLayoutAllocate(0);
    if (layout)
        layout->mChannelLayoutTag = *tag;
    return AnsweredLayout(std::move(layout));
}

std::optional<UInt32> NumberOfChannels(const AudioChannelLayout &layout) {
    switch (layout.mChannelLayoutTag) {
    case kAudioChannelLayoutTag_UseChannelDescriptions: return layout.mNumberChannelDescriptions;
    // Each set bit is one speaker, e.g. a bitmap of 0b111 counts 3 channels.
    case kAudioChannelLayoutTag_UseChannelBitmap: return static_cast<UInt32>(std::popcount(layout.mChannelBitmap));
    default: return AudioChannelLayoutTag_GetNumberOfChannels(layout.mChannelLayoutTag);
    }
}

std::optional<UInt32> TagForLayout(const AudioChannelLayout &layout) {
    // A layout that already names a tag answers with that tag unchanged; only bitmap and
    // description layouts are resolved through their channel list.
    if (layout.mChannelLayoutTag != kAudioChannelLayoutTag_UseChannelDescriptions &&
        layout.mChannelLayoutTag != kAudioChannelLayoutTag_UseChannelBitmap)
        return layout.mChannelLayoutTag;
    const auto channels = audiotoolbox::ChannelsOfLayout(layout);
    return channels ? audiotoolbox::TagForChannels(*channels) : std::nullopt;
}

// The data formats that some written file type takes, in ascending order.
std::vector<UInt32> EncodeFormatIDs() {
    std::vector<UInt32> ids;
    // Types sharing a data format would list it more than once, so the merged list is sorted and
    // deduplicated, e.g. two types both taking AAC yield one AAC entry.
    for (const auto &type : audiotoolbox::ffmpeg::WritableTypes())
        ids.insert(ids.end(), type.formatIDs.begin(), type.formatIDs.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Each case checks its specifier first and fails with kAudioFormatBadSpecifierSizeError when it is
// null or too small; a property not listed fails with kAudioFormatUnsupportedPropertyError.
Result Ask(AudioFormatPropertyID property, UInt32 specifierSize, const void *specifier) {
    switch (property) {
    case kAudioFormatProperty_EncodeFormatIDs: return Result{noErr, Answer{EncodeFormatIDs()}};
    case kAudioFormatProperty_FormatName: {
        const auto asbd = ScalarSpecifier<AudioStreamBasicDescription>(specifierSize, specifier);
        return asbd ? Answered(NameOfFormat(*asbd)) : Failure(kAudioFormatBadSpecifierSizeError);
    }
    // These four properties share the layout size checks in LayoutSpecifier before branching on
    // the property.
    case kAudioFormatProperty_ChannelLayoutName:
    case kAudioFormatProperty_ChannelLayoutSimpleName:
    case kAudioFormatProperty_TagForChannelLayout:
    case kAudioFormatProperty_NumberOfChannelsForLayout: {
        const AudioChannelLayout *layout = LayoutSpecifier(specifierSize, specifier);
        if (layout == nullptr)
            return Failure(kAudioFormatBadSpecifierSizeError);
        if (property == kAudioFormatProperty_TagForChannelLayout)
            return Answered(TagForLayout(*layout));
        if (property == kAudioFormatProperty_NumberOfChannelsForLayout)
            return Answered(NumberOfChannels(*layout));
        return Answered(audiotoolbox::LayoutName(*layout, property == kAudioFormatProperty_ChannelLayoutSimpleName));
    }
    case kAudioFormatProperty_ChannelShortName: {
        const auto description = ScalarSpecifier<AudioChannelDescription>(specifierSize, specifier);
        return description ? Answered(audiotoolbox::ChannelShortName(description->mChannelLabel))
                           : Failure(kAudioFormatBadSpecifierSizeError);
    }
    case kAudioFormatProperty_ChannelLayoutForTag: {
        const auto tag = ScalarSpecifier<AudioChannelLayoutTag>(specifierSize, specifier);
        if (!tag)
            return Failure(kAudioFormatBadSpecifierSizeError);
        // A tag with an unknown channel order fails as an unknown format; a known one is always
        // expanded to one description per channel, never answered by tag.
        const auto channels = audiotoolbox::ChannelsOfTag(*tag);
        return channels ? LayoutWithChannels(*channels) : Failure(kAudioFormatUnknownFormatError);
    }
    case kAudioFormatProperty_ChannelLayoutForBitmap: {
        const auto bitmap = ScalarSpecifier<AudioChannelBitmap>(specifierSize, specifier);
        return bitmap ? LayoutForBitmap(*bitmap) : Failure(kAudioFormatBadSpecifierSizeError);
    }
    case kAudioFormatProperty_BitmapForLayoutTag: {
        const auto tag = ScalarSpecifier<AudioChannelLayoutTag>(specifierSize, specifier);
        return tag ? Answered(audiotoolbox::BitmapForTag(*tag)) : Failure(kAudioFormatBadSpecifierSizeError);
    }
    case kAudioFormatProperty_AreChannelLayoutsEquivalent: {
        using LayoutPair = std::array<const AudioChannelLayout *, 2>;
        // The specifier is two pointers side by side, so inSpecifierSize must cover both pointers;
        // either pointer being null fails as a bad specifier.
        const auto layouts = ScalarSpecifier<LayoutPair>(specifierSize, specifier);
        if (!layouts || (*layouts)[0] == nullptr || (*layouts)[1] == nullptr)
            return Failure(kAudioFormatBadSpecifierSizeError);
        // The equivalence test's bool is answered as the UInt32 1 or 0.
        return Answered(
            std::optional<UInt32>{audiotoolbox::LayoutsAreEquivalent(*(*layouts)[0], *(*layouts)[1]) ? 1U : 0U});
    }
    default: return Failure(kAudioFormatUnsupportedPropertyError);
    }
}

// A string answer is moved into a std::string the caller supplies, so its size is that object's,
// not the text's length. An ID list is four bytes per entry, e.g. five IDs give 20 bytes; a
// layout's size follows its description count.
UInt32 SizeOf(const Answer &answer) {
    if (std::holds_alternative<UInt32>(answer))
        return sizeof(UInt32);
    if (std::holds_alternative<std::string>(answer))
        return sizeof(std::string);
    if (const auto *ids = std::get_if<std::vector<UInt32>>(&answer))
        return static_cast<UInt32>(ids->size() * sizeof(UInt32));
    const auto &layout = std::get<AudioChannelLayoutPtr>(answer);
    return static_cast<UInt32>(AudioChannelLayoutByteSize(layout->mNumberChannelDescriptions));
}

} // namespace

OSStatus AudioFormatGetPropertyInfo(AudioFormatPropertyID inPropertyID, UInt32 inSpecifierSize, const void *inSpecifier,
                                    UInt32 *outPropertyDataSize) {
    // The answer is computed only to measure it and is then discarded.
    if (outPropertyDataSize == nullptr)
        return kAudio_ParamError;
    Result result = Ask(inPropertyID, inSpecifierSize, inSpecifier);
    if (result.status != noErr)
        return result.status;
    *outPropertyDataSize = SizeOf(*result.answer);
    return noErr;
}

OSStatus AudioFormatGetProperty(AudioFormatPropertyID inPropertyID, UInt32 inSpecifierSize, const void *inSpecifier,
                                UInt32 *ioPropertyDataSize, void *outPropertyData) {
    if (ioPropertyDataSize == nullptr || outPropertyData == nullptr)
        return kAudio_ParamError;
    Result result = Ask(inPropertyID, inSpecifierSize, inSpecifier);
    if (result.status != noErr)
        return result.status;
    const UInt32 size = SizeOf(*result.answer);
    // A buffer smaller than the answer fails before anything is written; a larger one is accepted
    // and *ioPropertyDataSize is lowered to the bytes written.
    if (*ioPropertyDataSize < size)
        return kAudioFormatBadPropertySizeError;
    // Scalars, ID arrays and layouts are copied as raw bytes, while a name is move-assigned, so
    // for name properties outPropertyData must point to a constructed std::string.
    if (const auto *value = std::get_if<UInt32>(&*result.answer))
        std::memcpy(outPropertyData, value, sizeof *value);
    else if (auto *text = std::get_if<std::string>(&*result.answer))
        *static_cast<std::string *>(outPropertyData) = std::move(*text);
    else if (const auto *ids = std::get_if<std::vector<UInt32>>(&*result.answer))
        std::memcpy(outPropertyData, ids->data(), size);
    else
        std::memcpy(outPropertyData, std::get<AudioChannelLayoutPtr>(*result.answer).get(), size);
    *ioPropertyDataSize = size;
    return noErr;
}
