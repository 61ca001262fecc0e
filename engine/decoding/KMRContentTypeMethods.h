#pragma once

#include "platform/foundation/Data.h"

#include <cstddef>
#include <cstdint>

// The length of an ID3v2 tag header.
inline constexpr std::size_t KMRID3v2HeaderSize = 10;

// The number of header bytes each content test reads.
inline constexpr std::size_t KMRAIFFDetectionSize = 12;
inline constexpr std::size_t KMRAPEDetectionSize = 4;
inline constexpr std::size_t KMRDSDIFFDetectionSize = 16;
inline constexpr std::size_t KMRDSFDetectionSize = 32;
inline constexpr std::size_t KMRFLACDetectionSize = 4;
inline constexpr std::size_t KMRMP3DetectionSize = 3;
inline constexpr std::size_t KMRMPEG4DetectionSize = 8;
inline constexpr std::size_t KMRMusepackDetectionSize = 4;
inline constexpr std::size_t KMROggFLACDetectionSize = 33;
inline constexpr std::size_t KMROggOpusDetectionSize = 36;
inline constexpr std::size_t KMROggSpeexDetectionSize = 36;
inline constexpr std::size_t KMROggVorbisDetectionSize = 35;
inline constexpr std::size_t KMRShortenDetectionSize = 4;
inline constexpr std::size_t KMRTrueAudioDetectionSize = 4;
inline constexpr std::size_t KMRWAVEDetectionSize = 12;
inline constexpr std::size_t KMRWavPackDetectionSize = 4;

// ID3v2 tag headers at the start of a file.

// Whether the data begins with an ID3v2 tag header: "ID3", a version and revision other than 0xFF,
// no undefined flag bits and four 7-bit size bytes.
bool isID3v2Header(const foundation::Data &data) noexcept;
// The size of the whole tag from its header (synchsafe size + 10, + 10 more with a footer); 0 for
// data shorter than a header. Does not check the header: test isID3v2Header first.
std::uint64_t id3v2TagTotalSize(const foundation::Data &data) noexcept;

// Header tests: each answers false for data shorter than its format's detection size and compares
// the bytes in file order.
bool isAIFFHeader(const foundation::Data &data) noexcept;
bool isAPEHeader(const foundation::Data &data) noexcept;
bool isCAFHeader(const foundation::Data &data) noexcept;
bool isDSDIFFHeader(const foundation::Data &data) noexcept;
bool isDSFHeader(const foundation::Data &data) noexcept;
bool isFLACHeader(const foundation::Data &data) noexcept;
// An MPEG audio frame header: sync bits, a valid version and layer, a valid bitrate and sample rate.
bool isMP3Header(const foundation::Data &data) noexcept;
bool isMPEG4Header(const foundation::Data &data) noexcept;
bool isMusepackHeader(const foundation::Data &data) noexcept;
// The Ogg tests look at the first page only, where a first packet behind one lacing value starts at
// byte 28.
bool isOggFLACHeader(const foundation::Data &data) noexcept;
bool isOggOpusHeader(const foundation::Data &data) noexcept;
bool isOggSpeexHeader(const foundation::Data &data) noexcept;
bool isOggVorbisHeader(const foundation::Data &data) noexcept;
bool isShortenHeader(const foundation::Data &data) noexcept;
bool isTrueAudioHeader(const foundation::Data &data) noexcept;
bool isWAVEHeader(const foundation::Data &data) noexcept;
bool isWavPackHeader(const foundation::Data &data) noexcept;
