#pragma once

#include <cstdint>

namespace APE {

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

// The WAVE format record that describes the PCM handed to the compressor.
struct WAVEFORMATEX {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
};

// Fills the record for integer PCM (format tag 1) of the given rate, width and channel count.
// Answers ERROR_UNSUPPORTED_FORMAT, leaving the record alone, for what the codec does not carry:
// another format tag, a rate of 0, other than 1 or 2 channels, other than 8, 16 or 24 bits.
int FillWaveFormatEx(WAVEFORMATEX *waveFormat, int formatTag, int sampleRate, int bitsPerSample, int channels);

} // namespace APE
