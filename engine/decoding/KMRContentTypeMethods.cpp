/*
 * Recognises audio formats from the first bytes of a stream by comparing fixed signatures at fixed
 * offsets, and reads the size of a leading ID3v2 tag. Every signature comparison goes through
 * hasBytesAt, which checks the length before comparing, so short data answers false. The tests
 * that index bytes directly first check their format's detection size.
 */
#include "engine/decoding/KMRContentTypeMethods.h"

#include <cstring>
#include <string_view>

namespace {

// Whether the bytes at the offset are the text (without its terminating NUL).
bool hasBytesAt(const foundation::Data &data, std::size_t offset, std::string_view text) noexcept {
    return data.size() >= offset + text.size() && std::memcmp(data.bytes() + offset, text.data(), text.size()) == 0;
}

bool isOggFirstPage(const foundation::Data &data, std::size_t detectionSize, std::string_view packetStart) noexcept {
    // The detection size is checked before data[4] is read; byte 4, the Ogg stream structure
    // version, must be 0.
    return data.size() >= detectionSize && hasBytesAt(data, 0, "OggS") && data[4] == 0 &&
           hasBytesAt(data, 28, packetStart);
}

} // namespace

bool isID3v2Header(const foundation::Data &data) noexcept {
    if (data.size() < KMRID3v2HeaderSize || !hasBytesAt(data, 0, "ID3"))
        return false;
    // Rejects 0xFF in the major version or revision byte, and any of the four low flag bits being
    // set.
    if (data[3] == 0xFF || data[4] == 0xFF || (data[5] & 0x0F) != 0)
        return false;
    // Each size byte carries only 7 bits (synchsafe), so a set high bit means this is not a tag
    // header.
    return data[6] < 0x80 && data[7] < 0x80 && data[8] < 0x80 && data[9] < 0x80;
}

std::uint64_t id3v2TagTotalSize(const foundation::Data &data) noexcept {
    if (data.size() < KMRID3v2HeaderSize)
        return 0;
    // Joins the four 7-bit groups into a 28-bit size. For example, bytes 00 00 02 01 give (2 << 7)
    // | 1 = 257, so the tag totals 267 bytes, or 277 when flag 0x10 announces a footer.
    std::uint64_t size = (static_cast<std::uint64_t>(data[6]) << 21) | (static_cast<std::uint64_t>(data[7]) << 14) |
                         (static_cast<std::uint64_t>(data[8]) << 7) | data[9];
    size += KMRID3v2HeaderSize;
    if (data[5] & 0x10)
        size += KMRID3v2HeaderSize; // the footer repeats the header
    return size;
}

bool isAIFFHeader(const foundation::Data &data) noexcept {
    return data.size() >= KMRAIFFDetectionSize && hasBytesAt(data, 0, "FORM") &&
           (hasBytesAt(data, 8, "AIFF") || hasBytesAt(data, 8, "AIFC"));
}

bool isAPEHeader(const foundation::Data &data) noexcept {
    return hasBytesAt(data, 0, "MAC ");
}

bool isCAFHeader(const foundation::Data &data) noexcept {
    return hasBytesAt(data, 0, "caff");
}

bool isDSDIFFHeader(const foundation::Data &data) noexcept {
    return data.size() >= KMRDSDIFFDetectionSize && hasBytesAt(data, 0, "FRM8") && hasBytesAt(data, 12, "DSD ");
}

bool isDSFHeader(const foundation::Data &data) noexcept {
    return data.size() >= KMRDSFDetectionSize && hasBytesAt(data, 0, "DSD ") && hasBytesAt(data, 28, "fmt ");
}

bool isFLACHeader(const foundation::Data &data) noexcept {
    return hasBytesAt(data, 0, "fLaC");
}

bool isMP3Header(const foundation::Data &data) noexcept {
    if (data.size() < KMRMP3DetectionSize || data[0] != 0xFF)
        return false;
    const std::uint8_t versionAndLayer = data[1];
    // In byte 1, the top three bits complete the 11-bit frame sync, and version bits 01 and layer
    // bits 00 are reserved; any of these rejects the frame.
    if ((versionAndLayer & 0xE0) != 0xE0 || (versionAndLayer & 0x18) == 0x08 || (versionAndLayer & 0x06) == 0)
        return false;
    const std::uint8_t rates = data[2];
    // In byte 2, bitrate index 1111 and sample-rate index 11 are invalid.
    return (rates & 0xF0) != 0xF0 && (rates & 0x0C) != 0x0C;
}

bool isMPEG4Header(const foundation::Data &data) noexcept {
    // A box size fills bytes 0–3, so only the box type at byte 4 is compared.
    return data.size() >= KMRMPEG4DetectionSize && hasBytesAt(data, 4, "ftyp");
}

bool isMusepackHeader(const foundation::Data &data) noexcept {
    return data.size() >= KMRMusepackDetectionSize && (hasBytesAt(data, 0, "MPCK") || hasBytesAt(data, 0, "MP+"));
}

bool isOggFLACHeader(const foundation::Data &data) noexcept {
    // The literals are split so that the hex escape ends after 7F instead of taking in the
    // following hex letter.
    return isOggFirstPage(data, KMROggFLACDetectionSize,
                          "\x7F"
                          "FLAC");
}

bool isOggOpusHeader(const foundation::Data &data) noexcept {
    return isOggFirstPage(data, KMROggOpusDetectionSize, "OpusHead");
}

bool isOggSpeexHeader(const foundation::Data &data) noexcept {
    return isOggFirstPage(data, KMROggSpeexDetectionSize, "Speex   ");
}

bool isOggVorbisHeader(const foundation::Data &data) noexcept {
    return isOggFirstPage(data, KMROggVorbisDetectionSize, "\x01vorbis");
}

bool isShortenHeader(const foundation::Data &data) noexcept {
    return hasBytesAt(data, 0, "ajkg");
}

bool isTrueAudioHeader(const foundation::Data &data) noexcept {
    return hasBytesAt(data, 0, "TTA1");
}

bool isWAVEHeader(const foundation::Data &data) noexcept {
    return data.size() >= KMRWAVEDetectionSize && hasBytesAt(data, 0, "RIFF") && hasBytesAt(data, 8, "WAVE");
}

bool isWavPackHeader(const foundation::Data &data) noexcept {
    return hasBytesAt(data, 0, "wvpk");
}
