#pragma once

// The keys of an audio settings dictionary (AVAudioFormat::settings, AVAudioFile).
namespace avfaudio {

// An unsigned number: the AudioFormatID.
inline constexpr char AVFormatIDKey[] = "AVFormatIDKey";
// A double: samples per second.
inline constexpr char AVSampleRateKey[] = "AVSampleRateKey";
// An unsigned number.
inline constexpr char AVNumberOfChannelsKey[] = "AVNumberOfChannelsKey";
// Linear PCM only: an unsigned number, and three booleans.
inline constexpr char AVLinearPCMBitDepthKey[] = "AVLinearPCMBitDepthKey";
inline constexpr char AVLinearPCMIsFloatKey[] = "AVLinearPCMIsFloatKey";
inline constexpr char AVLinearPCMIsBigEndianKey[] = "AVLinearPCMIsBigEndianKey";
inline constexpr char AVLinearPCMIsNonInterleaved[] = "AVLinearPCMIsNonInterleaved";
// Data: the bytes of an AudioChannelLayout record (AudioChannelLayoutByteSize of its descriptions).
inline constexpr char AVChannelLayoutKey[] = "AVChannelLayoutKey";

} // namespace avfaudio
