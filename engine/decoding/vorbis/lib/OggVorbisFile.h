#pragma once

#include <vorbis/vorbisfile.h>

namespace kmr::vorbis {

// Owns one vorbisfile record, embedded rather than allocated. It holds a stream from a successful
// ov_test_callbacks until clear(); vorbisfile empties the record itself when a test or open fails.
class OggVorbisFile {
public:
    OggVorbisFile() noexcept = default;
    ~OggVorbisFile() { clear(); }
    OggVorbisFile(const OggVorbisFile &) = delete;
    OggVorbisFile &operator=(const OggVorbisFile &) = delete;

    OggVorbis_File *get() noexcept { return &file_; }
    const OggVorbis_File *get() const noexcept { return &file_; }

    bool holdsStream() const noexcept { return file_.datasource != nullptr; }

    // Releases the stream; ov_clear's answer (0 on success), or 0 when there was none.
    int clear() noexcept {
        if (!holdsStream())
            return 0;
        const int result = ov_clear(&file_);
        file_ = OggVorbis_File{};
        return result;
    }

private:
    OggVorbis_File file_{};
};

} // namespace kmr::vorbis
