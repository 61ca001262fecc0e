#pragma once

#include <string>

#include "platform/coreaudio/CoreAudioTypes.h"

// The audio-format services: answers about formats and channel layouts, asked by property.
//
// A property's specifier says what the question is about; its answer is written to
// outPropertyData, which holds *ioPropertyDataSize bytes and receives the answer's size there.
// Name properties answer into a std::string that outPropertyData points to (the size is then
// sizeof(std::string)). A layout given as specifier must lie within inSpecifierSize bytes.
//
// Properties and their specifier → answer:
// - kAudioFormatProperty_FormatName: AudioStreamBasicDescription → name.
// - kAudioFormatProperty_ChannelLayoutName, kAudioFormatProperty_ChannelLayoutSimpleName:
//   AudioChannelLayout → "5.1 (L R C LFE Ls Rs)", "5.1"; for layouts of a known channel order.
// - kAudioFormatProperty_ChannelShortName: AudioChannelDescription → "L", "Rs", "LFE", ...
// - kAudioFormatProperty_TagForChannelLayout: AudioChannelLayout → AudioChannelLayoutTag; a layout
//   given by bitmap or descriptions has a tag only when a named layout has that channel order.
// - kAudioFormatProperty_ChannelLayoutForTag: AudioChannelLayoutTag → AudioChannelLayout with one
//   description per channel.
// - kAudioFormatProperty_ChannelLayoutForBitmap: AudioChannelBitmap → AudioChannelLayout: the named
//   layout of the bitmap's speakers in bit order, else one description per speaker.
// - kAudioFormatProperty_BitmapForLayoutTag: AudioChannelLayoutTag → AudioChannelBitmap, for tags
//   whose channels are bitmap speakers in bit order.
// - kAudioFormatProperty_AreChannelLayoutsEquivalent: two const AudioChannelLayout* → UInt32, 1
//   when both give the same channels in the same order, however each is written.
// - kAudioFormatProperty_NumberOfChannelsForLayout: AudioChannelLayout → UInt32.
// A question without an answer (an unnamed layout, an unknown format) fails with
// kAudioFormatUnknownFormatError.

using AudioFormatPropertyID = UInt32;

inline constexpr AudioFormatPropertyID kAudioFormatProperty_FormatName = FourCC("fnam");
inline constexpr AudioFormatPropertyID kAudioFormatProperty_ChannelLayoutName = FourCC("lonm");
inline constexpr AudioFormatPropertyID kAudioFormatProperty_ChannelLayoutSimpleName = FourCC("lsnm");
inline constexpr AudioFormatPropertyID kAudioFormatProperty_ChannelShortName = FourCC("csnm");
inline constexpr AudioFormatPropertyID kAudioFormatProperty_TagForChannelLayout = FourCC("cmpt");
inline constexpr AudioFormatPropertyID kAudioFormatProperty_ChannelLayoutForTag = FourCC("cmpl");
inline constexpr AudioFormatPropertyID kAudioFormatProperty_ChannelLayoutForBitmap = FourCC("cmpb");
inline constexpr AudioFormatPropertyID kAudioFormatProperty_BitmapForLayoutTag = FourCC("bmtg");
inline constexpr AudioFormatPropertyID kAudioFormatProperty_AreChannelLayoutsEquivalent = FourCC("cheq");
inline constexpr AudioFormatPropertyID kAudioFormatProperty_NumberOfChannelsForLayout = FourCC("nchm");
// No specifier → the AudioFormatIDs that the extended audio-file services encode, an array of
// UInt32 in ascending order.
inline constexpr AudioFormatPropertyID kAudioFormatProperty_EncodeFormatIDs = FourCC("acof");

inline constexpr OSStatus kAudioFormatUnspecifiedError = static_cast<OSStatus>(FourCC("what"));
inline constexpr OSStatus kAudioFormatUnsupportedPropertyError = static_cast<OSStatus>(FourCC("prop"));
inline constexpr OSStatus kAudioFormatBadPropertySizeError = static_cast<OSStatus>(FourCC("!siz"));
inline constexpr OSStatus kAudioFormatBadSpecifierSizeError = static_cast<OSStatus>(FourCC("!spc"));
inline constexpr OSStatus kAudioFormatUnsupportedDataFormatError = static_cast<OSStatus>(FourCC("fmt?"));
inline constexpr OSStatus kAudioFormatUnknownFormatError = static_cast<OSStatus>(FourCC("!fmt"));

// The size of the property's answer for this specifier, in *outPropertyDataSize.
OSStatus AudioFormatGetPropertyInfo(AudioFormatPropertyID inPropertyID, UInt32 inSpecifierSize, const void *inSpecifier,
                                    UInt32 *outPropertyDataSize);

OSStatus AudioFormatGetProperty(AudioFormatPropertyID inPropertyID, UInt32 inSpecifierSize, const void *inSpecifier,
                                UInt32 *ioPropertyDataSize, void *outPropertyData);
