/*
 * Times the engine's Monkey's Audio decoding against FFmpeg's. The full and brief fixtures are
 * built once: the PCM in each shared WAVE source's data chunk is found by a RIFF chunk walk, then
 * compressed at normal level through a write-only IAPEIO over a stdio file. An empty path marks a
 * fixture that could not be made.
 */
#include "bench/decode/ReferenceDecoderComparison.h"

#include "engine/codecs/ape/IAPECompress.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

// No tool writes Monkey's Audio, so the fixtures are made by the engine's own compressor from the
// shared WAVE sources; FFmpeg decodes them on one thread, as the engine's decoders do.
namespace {

// Writes straight to a stdio file.
class FileIO final : public APE::IAPEIO {
public:
    explicit FileIO(std::FILE *file) : file_(file) {}
    // The compressor is given a file that is already open, so opening, reading, creating, deleting
    // and truncating all report errors.
    int Open(const wchar_t *, bool) override { return APE::ERROR_INVALID_INPUT_FILE; }
    int Close() override { return APE::ERROR_SUCCESS; }
    int Read(void *, unsigned int, unsigned int *) override { return APE::ERROR_IO_READ; }
    // A short write returns ERROR_IO_WRITE, with *written still holding the count of bytes that
    // did go out.
    int Write(const void *buffer, unsigned int count, unsigned int *written) override {
        *written = static_cast<unsigned int>(std::fwrite(buffer, 1, count, file_));
        return *written == count ? APE::ERROR_SUCCESS : APE::ERROR_IO_WRITE;
    }
    int Seek(std::int64_t position, APE::SeekMethod method) override {
        // Any method other than current or end counts as from the start; a failed seek is reported
        // as a read error.
        const int whence = method == APE::SeekFileCurrent ? SEEK_CUR : method == APE::SeekFileEnd ? SEEK_END : SEEK_SET;
        return fseeko(file_, position, whence) == 0 ? APE::ERROR_SUCCESS : APE::ERROR_IO_READ;
    }
    int Create(const wchar_t *) override { return APE::ERROR_IO_WRITE; }
    int Delete() override { return APE::ERROR_IO_WRITE; }
    int SetEOF() override { return APE::ERROR_IO_WRITE; }
    unsigned char *GetBuffer(int *) override { return nullptr; }
    std::int64_t GetPosition() override { return ftello(file_); }
    std::int64_t GetSize() override { return -1; }
    int GetName(wchar_t *) override { return APE::ERROR_SUCCESS; }

private:
    std::FILE *file_;
};

// The PCM of a 16-bit stereo WAVE file's data chunk.
std::vector<std::uint8_t> WAVEData(const std::filesystem::path &wave) {
    std::ifstream in(wave, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reads the whole file, then walks chunks from offset 12, past the RIFF id, size and form
    // type; each chunk has a 4-byte id and a 4-byte size copied in host byte order.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        std::uint32_t size;
        std::memcpy(&size, file.data() + at + 4, 4);
        // A size reaching past the file's end is cut at the end: a data chunk at offset 36
        // claiming 1000 bytes in a 500-byte file yields bytes 44 to 499.
        if (std::memcmp(file.data() + at, "data", 4) == 0)
            return {file.begin() + std::ptrdiff_t(at + 8),
                    file.begin() + std::ptrdiff_t(std::min<std::size_t>(file.size(), at + 8 + size))};
        // Chunks are padded to even length, so an odd size of 7 moves on by 8 + 7 + 1 = 16 bytes.
        at += 8 + size + (size & 1);
    }
    // A missing data chunk or an unreadable file gives empty PCM, which Compressed treats as
    // failure.
    return {};
}

std::filesystem::path Compressed(bool brief) {
    const auto source = decode_bench::SourceWAVE(brief);
    if (source.empty())
        return {};
    const auto out = decode_bench::FixtureDirectory() / (brief ? "brief.ape" : "bench.ape");
    const std::vector<std::uint8_t> pcm = WAVEData(source);
    // Opening with "wb" truncates any earlier fixture of that name.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(out.c_str(), "wb"), &std::fclose);
    if (!file || pcm.empty())
        return {};
    FileIO io(file.get());
    std::unique_ptr<APE::IAPECompress> compressor(APE::CreateIAPECompress());
    APE::WAVEFORMATEX format;
    // The steps run in order and stop at the first failure: a 44.1 kHz 16-bit stereo format, a
    // start with the total PCM size given up front, all the data in one call, then finish.
    const bool written = APE::FillWaveFormatEx(&format, APE::WAVE_FORMAT_PCM, 44100, 16, 2) == APE::ERROR_SUCCESS &&
                         compressor->StartEx(&io, &format, false, std::int64_t(pcm.size()),
                                             APE::COMPRESSION_LEVEL_NORMAL) == APE::ERROR_SUCCESS &&
                         compressor->AddData(pcm.data(), std::int64_t(pcm.size())) == APE::ERROR_SUCCESS &&
                         compressor->Finish(nullptr, 0, 0) == APE::ERROR_SUCCESS;
    return written ? out : std::filesystem::path();
}

void BM_MonkeysAudioAgainstFFmpeg(benchmark::State &state) {
    // Static, so both fixtures are compressed on the first run only, full before brief.
    static const decode_bench::Fixtures fixtures{Compressed(false), Compressed(true)};
    decode_bench::CompareWithReference(state, fixtures, "ffmpeg -nostdin -loglevel error -threads 1 -i {in} -f null -");
}

} // namespace

BENCHMARK(BM_MonkeysAudioAgainstFFmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
