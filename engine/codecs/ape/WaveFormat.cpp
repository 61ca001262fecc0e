/*
 * Checks a PCM description and fills a WAVEFORMATEX from it, deriving the block alignment and byte
 * rate from the width, channel count and rate.
 */
#include "engine/codecs/ape/WaveFormat.h"

#include "engine/codecs/ape/APEResults.h"

namespace APE {

int FillWaveFormatEx(WAVEFORMATEX *waveFormat, int formatTag, int sampleRate, int bitsPerSample, int channels) {
    if (waveFormat == nullptr || formatTag != WAVE_FORMAT_PCM || sampleRate <= 0 ||
        (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24) || channels < 1 || channels > 2)
        return ERROR_UNSUPPORTED_FORMAT;
    waveFormat->wFormatTag = WAVE_FORMAT_PCM;
    waveFormat->nChannels = static_cast<std::uint16_t>(channels);
    waveFormat->nSamplesPerSec = static_cast<std::uint32_t>(sampleRate);
    waveFormat->wBitsPerSample = static_cast<std::uint16_t>(bitsPerSample);
    // Bytes per frame: 24-bit stereo gives 24 / 8 × 2 = 6.
    waveFormat->nBlockAlign = static_cast<std::uint16_t>(bitsPerSample / 8 * channels);
    // 48000 Hz at a block align of 6 gives 288000 bytes a second.
    waveFormat->nAvgBytesPerSec = waveFormat->nBlockAlign * waveFormat->nSamplesPerSec;
    waveFormat->cbSize = 0;
    return ERROR_SUCCESS;
}

} // namespace APE
