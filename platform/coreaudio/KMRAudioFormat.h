#pragma once

#include "platform/coreaudio/AudioStreamBasicDescription.h"

// Format identifiers of encoded streams that the platform has no constant for. The engine's
// decoders and encoders share them; the trailing blanks belong to the identifiers.

inline constexpr AudioFormatID KMRAudioFormatDSD = FourCC("DSD ");
inline constexpr AudioFormatID KMRAudioFormatShorten = FourCC("SHN ");
inline constexpr AudioFormatID KMRAudioFormatLibsndfile = FourCC("SNDF");
inline constexpr AudioFormatID KMRAudioFormatModule = FourCC("MOD ");
inline constexpr AudioFormatID KMRAudioFormatMonkeysAudio = FourCC("APE ");
inline constexpr AudioFormatID KMRAudioFormatMusepack = FourCC("MPC ");
inline constexpr AudioFormatID KMRAudioFormatSpeex = FourCC("SPX ");
inline constexpr AudioFormatID KMRAudioFormatVorbis = FourCC("VORB");
inline constexpr AudioFormatID KMRAudioFormatTrueAudio = FourCC("TTA ");
inline constexpr AudioFormatID KMRAudioFormatWavPack = FourCC("WV  ");
