/*
 * Names the keys and value constants of an encoder's settings dictionary and declares the function
 * that makes the constants. Keys are string literals with no identity of their own, so keys of
 * different encoders that share a text, such as "Quality" or "Bitrate", reach the same dictionary
 * entry. Each value constant is an inline reference bound, during dynamic initialization, to the
 * entry that kmr::settingsValueConstant keeps for its text in a map that a mutex guards and that
 * is never freed. Every header variable and every later call with that text gets that same entry.
 * SettingsValueText is the immutable object that each entry wraps.
 */
#pragma once

#include "platform/foundation/Value.h"

#include <string>
#include <string_view>

// The keys and value constants of an encoder's settings dictionary (foundation::Dictionary).
//
// Keys are texts, looked up by text: keys of equal text are the same key, which each encoder reads
// in its own way ("Compression Level" is a number from 0 to 8 for FLAC and a value constant for
// other encoders). A dictionary is read only by the encoder it is given to.
//
// Setting values that name a choice are value constants, matched by identity with the constant,
// never by text: a text, or an object of the same text made elsewhere, is not the constant. Every
// constant of one text is one and the same object, whichever encoders list it ("High" of one
// encoder is "High" of another), so a new constant is made with kmr::settingsValueConstant.

using KMRAudioEncodingSettingsKey = const char *;
using KMRAudioEncodingSettingsValue = foundation::Value;

namespace kmr {

// The object behind a value constant: its text, printed in logs.
class SettingsValueText {
public:
    // Takes the text by value and moves it in. settingsValueConstant builds one of these per
    // distinct text and holds it through a shared pointer to const, so the text cannot change
    // after construction.
    explicit SettingsValueText(std::string text) : text_(std::move(text)) {}
    // The reference points into the object, so it is valid as long as the constant is; for
    // constants made by settingsValueConstant, that is the whole process.
    const std::string &text() const noexcept { return text_; }
    // Returns a copy of the bare text, with no quotes or type name, so two constants of different
    // texts always print differently.
    std::string description() const { return text_; }

private:
    // Set only by the constructor; no member writes it afterwards.
    std::string text_;
};

// The one value constant of the text, made on first use.
const KMRAudioEncodingSettingsValue &settingsValueConstant(std::string_view text);

} // namespace kmr

// Core Audio.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyCoreAudioFileTypeID = "File Type ID";
// The Core Audio keys have texts that no other group here uses, so a dictionary can carry them
// beside another encoder's keys without sharing an entry.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyCoreAudioFormatID = "Format ID";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyCoreAudioFormatFlags = "Format Flags";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyCoreAudioBitsPerChannel = "Bits per Channel";
// The literal is split across two lines only for width; the key is the one text "Audio Converter
// Property Settings".
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyCoreAudioAudioConverterPropertySettings =
    "Audio Converter Property Settings";

// FLAC and Ogg FLAC.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyFLACCompressionLevel = "Compression Level";
// The FLAC compression key above has the text "Compression Level", as do the Monkey's Audio and
// WavPack keys, so the three are one dictionary entry: a number for FLAC, a value constant for the
// others. This key's text is used by no other encoder.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyFLACVerifyEncoding = "Verify Encoding";

// libsndfile.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyLibsndfileMajorFormat = "Major Format";
// A libsndfile subtype value is one of the libsndfile subtype constants at the end of this header,
// matched by identity, so a plain "PCM_16" text in the dictionary does not select it.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyLibsndfileSubtype = "Subtype";
// The values for this key are the four byte-order constants at the end of the header, "Default",
// "Little", "Big" and "CPU".
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyLibsndfileFileEndian = "File Endian";

// MP3.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyMP3Quality = "Quality";
// The MP3 quality key above has the text "Quality", which is also the text of the Musepack, Ogg
// Speex and Ogg Vorbis quality keys; one dictionary holds a single value for all four.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyMP3ConstantBitrate = "Constant Bitrate";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyMP3AverageBitrate = "Average Bitrate";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyMP3UseVariableBitrate = "Use Variable Bitrate";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyMP3VBRQuality = "VBR Quality";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyMP3VBRMinimumBitrate = "VBR Minimum Bitrate";
// Shares its text "VBR Maximum Bitrate" with the Ogg Speex key of that name, so one entry serves
// both encoders.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyMP3VBRMaximumBitrate = "VBR Maximum Bitrate";
// The values for this key are the three channel-mode constants below; a text "Mono" or "Stereo"
// placed in the dictionary instead of the constant does not match.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyMP3StereoMode = "Stereo Mode";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyMP3CalculateReplayGain =
    "Calculate Replay Gain";
// The MP3 encoder's channel modes.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueMP3StereoModeMono =
    kmr::settingsValueConstant("Mono");
// Each of these references binds to an element of the map inside settingsValueConstant. The map is
// never destroyed, and std::map does not move its elements when more are inserted, so the binding
// stays valid for the whole process.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueMP3StereoModeStereo =
    kmr::settingsValueConstant("Stereo");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueMP3StereoModeJointStereo =
    kmr::settingsValueConstant("Joint Stereo");

// Monkey's Audio.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyAPECompressionLevel = "Compression Level";

// Musepack.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyMusepackQuality = "Quality";

// Ogg Opus.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyOpusPreserveSampleRate = "Preserve Sample Rate";
// "Complexity" is also the Ogg Speex complexity key's text, so both encoders read the same entry.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyOpusComplexity = "Complexity";
// "Bitrate" is also the Ogg Speex bitrate key's text; the Ogg Vorbis bitrate key uses "Nominal
// Bitrate" and does not collide with it.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyOpusBitrate = "Bitrate";
// The values for this key are the three bitrate-mode constants below.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyOpusBitrateMode = "Bitrate Mode";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyOpusSignalType = "Signal Type";
// The values for this key are the nine frame-duration constants from 2.5 to 120 msec below.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyOpusFrameDuration = "Frame Duration";
// The Ogg Opus encoder's bitrate modes, signal types and frame durations.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusBitrateModeVBR =
    kmr::settingsValueConstant("VBR");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusBitrateModeConstrainedVBR =
    kmr::settingsValueConstant("Constrained VBR");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusBitrateModeHardCBR =
    kmr::settingsValueConstant("Hard CBR");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusSignalTypeVoice =
    kmr::settingsValueConstant("Voice");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusSignalTypeMusic =
    kmr::settingsValueConstant("Music");
// The text holds a decimal point and a space. It matters only when the constant is made or
// printed, since the value is matched by identity and not by parsing the text.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusFrameDuration2_5ms =
    kmr::settingsValueConstant("2.5 msec");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusFrameDuration5ms =
    kmr::settingsValueConstant("5 msec");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusFrameDuration10ms =
    kmr::settingsValueConstant("10 msec");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusFrameDuration20ms =
    kmr::settingsValueConstant("20 msec");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusFrameDuration40ms =
    kmr::settingsValueConstant("40 msec");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusFrameDuration60ms =
    kmr::settingsValueConstant("60 msec");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusFrameDuration80ms =
    kmr::settingsValueConstant("80 msec");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusFrameDuration100ms =
    kmr::settingsValueConstant("100 msec");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueOpusFrameDuration120ms =
    kmr::settingsValueConstant("120 msec");

// Ogg Speex.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexMode = "Encoding Mode";
// Shares its text "Encoding Target is Bitrate" with the Ogg Vorbis key, so one entry serves both.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexTargetIsBitrate =
    "Encoding Target is Bitrate";
// Another "Quality" key; one entry with the MP3, Musepack and Ogg Vorbis keys.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexQuality = "Quality";
// Same text as the Ogg Opus bitrate key.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexBitrate = "Bitrate";
// Same text as the Ogg Opus complexity key.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexComplexity = "Complexity";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexEnableVBR = "Enable VBR";
// Same text as the MP3 "VBR Maximum Bitrate" key.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexVBRMaxBitrate = "VBR Maximum Bitrate";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexEnableVAD = "Enable VAD";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexEnableDTX = "Enable DTX";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexEnableABR = "Enable ABR";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexDenoiseInput = "Denoise Input";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexEnableAGC = "Enable AGC";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexDisableHighpassFilter =
    "Disable Highpass Filter";
// The text starts with "Speex", so it is distinct from every other key here.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeySpeexFramesPerOggPacket =
    "Speex Frames per Ogg Packet";
// The Ogg Speex encoder's modes.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueSpeexModeNarrowband =
    kmr::settingsValueConstant("Narrowband");
// These three constants are the values for the "Encoding Mode" key above; no other group uses
// their texts.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueSpeexModeWideband =
    kmr::settingsValueConstant("Wideband");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueSpeexModeUltraWideband =
    kmr::settingsValueConstant("Ultra Wideband");

// Ogg Vorbis.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyVorbisTargetIsBitrate =
    "Encoding Target is Bitrate";
// Shares its text "Quality" with the MP3, Musepack and Ogg Speex keys.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyVorbisQuality = "Quality";
// "Nominal Bitrate" differs from the "Bitrate" text of the Ogg Opus and Ogg Speex keys, so this
// key has an entry of its own.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyVorbisBitrate = "Nominal Bitrate";
// "Minimum Bitrate" and "Maximum Bitrate" differ from the "VBR Maximum Bitrate" of MP3 and Ogg
// Speex, so these do not share an entry with them.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyVorbisMinBitrate = "Minimum Bitrate";
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyVorbisMaxBitrate = "Maximum Bitrate";

// WavPack.
inline constexpr KMRAudioEncodingSettingsKey KMRAudioEncodingSettingsKeyWavPackCompressionLevel = "Compression Level";
// The WavPack encoder's compression levels ("Fast" and "High" are Monkey's Audio's constants too).
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueWavPackCompressionLevelFast =
    kmr::settingsValueConstant("Fast");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueWavPackCompressionLevelHigh =
    kmr::settingsValueConstant("High");
// "Very High" is used by no other group, unlike "Fast" and "High".
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueWavPackCompressionLevelVeryHigh =
    kmr::settingsValueConstant("Very High");

// libsndfile's major formats, sample encodings and byte orders (the libsndfile encoder).
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAV =
    kmr::settingsValueConstant("WAV");
// The major-format constants are the values for the "Major Format" key; each is a distinct text
// and therefore a distinct object.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatAIFF =
    kmr::settingsValueConstant("AIFF");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatAU =
    kmr::settingsValueConstant("AU");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatRaw =
    kmr::settingsValueConstant("Raw");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatPAF =
    kmr::settingsValueConstant("PAF");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatSVX =
    kmr::settingsValueConstant("SVX");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatNIST =
    kmr::settingsValueConstant("NIST");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatVOC =
    kmr::settingsValueConstant("VOC");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatIRCAM =
    kmr::settingsValueConstant("IRCAM");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatW64 =
    kmr::settingsValueConstant("W64");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatMAT4 =
    kmr::settingsValueConstant("MAT4");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatMAT5 =
    kmr::settingsValueConstant("MAT5");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatPVF =
    kmr::settingsValueConstant("PVF");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatXI =
    kmr::settingsValueConstant("XI");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatHTK =
    kmr::settingsValueConstant("HTK");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatSDS =
    kmr::settingsValueConstant("SDS");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatAVR =
    kmr::settingsValueConstant("AVR");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAVEX =
    kmr::settingsValueConstant("WAVEX");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatSD2 =
    kmr::settingsValueConstant("SD2");
// A value constant, not a key: it shares nothing with the "Compression Level" key that the FLAC
// encoders read.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatFLAC =
    kmr::settingsValueConstant("FLAC");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatCAF =
    kmr::settingsValueConstant("CAF");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatWVE =
    kmr::settingsValueConstant("WVE");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatOgg =
    kmr::settingsValueConstant("Ogg");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatMPC2K =
    kmr::settingsValueConstant("MPC2K");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileMajorFormatRF64 =
    kmr::settingsValueConstant("RF64");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypePCM_S8 =
    kmr::settingsValueConstant("PCM_S8");
// The subtype constants are the values for the "Subtype" key; their texts differ from every
// major-format text, so no subtype is the same object as a major format.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypePCM_16 =
    kmr::settingsValueConstant("PCM_16");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypePCM_24 =
    kmr::settingsValueConstant("PCM_24");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypePCM_32 =
    kmr::settingsValueConstant("PCM_32");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypePCM_U8 =
    kmr::settingsValueConstant("PCM_U8");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeFloat =
    kmr::settingsValueConstant("Float");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeDouble =
    kmr::settingsValueConstant("Double");
// The text is written with a universal character name for the micro sign, so its bytes follow the
// compiler's execution character set. A constant made elsewhere from a differently spelled text is
// a different object.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeMuLaw =
    kmr::settingsValueConstant("\u00B5-law");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeALaw =
    kmr::settingsValueConstant("A-law");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeIMA_ADPCM =
    kmr::settingsValueConstant("IMA_ADPCM");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeMS_ADPCM =
    kmr::settingsValueConstant("MS_ADPCM");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeGSM610 =
    kmr::settingsValueConstant("GSM610");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeVOX_ADPCM =
    kmr::settingsValueConstant("VOX_ADPCM");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeNMS_ADPCM_16 =
    kmr::settingsValueConstant("NMS_ADPCM_16");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeNMS_ADPCM_24 =
    kmr::settingsValueConstant("NMS_ADPCM_24");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeNMS_ADPCM_32 =
    kmr::settingsValueConstant("NMS_ADPCM_32");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeG721_32 =
    kmr::settingsValueConstant("G721_32");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeG723_24 =
    kmr::settingsValueConstant("G723_24");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeG723_40 =
    kmr::settingsValueConstant("G723_40");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeDWVW_12 =
    kmr::settingsValueConstant("DWVW_12");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeDWVW_16 =
    kmr::settingsValueConstant("DWVW_16");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeDWVW_24 =
    kmr::settingsValueConstant("DWVW_24");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeDWVW_N =
    kmr::settingsValueConstant("DWVW_N");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeDPCM_8 =
    kmr::settingsValueConstant("DPCM_8");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeDPCM_16 =
    kmr::settingsValueConstant("DPCM_16");
// "Vorbis" and "Opus" here are libsndfile subtypes; they are values, not keys, and the Ogg Vorbis
// and Ogg Opus encoders read none of them.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeVorbis =
    kmr::settingsValueConstant("Vorbis");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeOpus =
    kmr::settingsValueConstant("Opus");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeALAC_16 =
    kmr::settingsValueConstant("ALAC_16");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeALAC_20 =
    kmr::settingsValueConstant("ALAC_20");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeALAC_24 =
    kmr::settingsValueConstant("ALAC_24");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileSubtypeALAC_32 =
    kmr::settingsValueConstant("ALAC_32");
// The byte-order constants are the values for the "File Endian" key.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileFileEndianDefault =
    kmr::settingsValueConstant("Default");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileFileEndianLittle =
    kmr::settingsValueConstant("Little");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileFileEndianBig =
    kmr::settingsValueConstant("Big");
// The last constant in this header. Any constant added later follows the same pattern: a reference
// to the entry returned for its text.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueLibsndfileFileEndianCPU =
    kmr::settingsValueConstant("CPU");
