// Seek tables of Shorten streams, inside the file or beside it, and seeking through them.

#include "engine/decoding/shorten/KMRShortenDecoder.h"

#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The header signature of both the in-file table and the external one.
constexpr char kSignature[] = "SEEK";
// Stored at bytes 4 through 11 of the trailer; bytes 0 through 3 hold the table size.
constexpr char kTrailerSignature[] = "SHNAMPSK";
constexpr uint32_t kInFileTableVersion = 1;
// The header and the trailer of a table inside the file.
constexpr uint32_t kMinimumTableSize = kmr::kSeekTableHeaderSize + kmr::kSeekTableTrailerSize;

const oslog::Logger &Log() {
    return kmr::log::audioDecoder();
}

// Table fields are little-endian.
uint32_t LE32(const uint8_t *p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

std::string FourCharacters(const uint8_t *p) {
    return std::string(reinterpret_cast<const char *>(p), 4);
}

// Reads exactly `length` bytes: false with `error` set on an input error, false with `shortRead`
// on a short read.
bool ReadExactly(KMRInputSource &input, void *buffer, int64_t length, bool &shortRead, foundation::NSErrorPtr *error) {
    int64_t bytesRead = 0;
    shortRead = false;
    if (!input.readBytes(buffer, length, &bytesRead, error))
        return false;
    // A partial read is told apart from an input error, which turns into an invalid-format error
    // instead.
    shortRead = bytesRead != length;
    return !shortRead;
}

} // namespace

bool KMRShortenDecoder::scanForSeekTable(foundation::NSErrorPtr *error) {
    // Every non-error path returns the source to startOffset, where the header parse left it, so
    // decoding goes on from there.
    KMRInputSource &input = *inputSource_;
    // An unseekable source cannot be searched, so it simply has no table, and that is success.
    if (!input.supportsSeeking())
        return true;

    int64_t startOffset = 0, length = 0;
    if (!input.getOffset(&startOffset, error) || !input.getLength(&length, error))
        return false;

    // A truncated table is taken as a malformed file.
    auto shortReadError = [&] {
        if (error)
            *error = foundation::NSError::make(KMRAudioDecoderErrorDomain,
                                               static_cast<int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
        return false;
    };
    bool shortRead = false;

    // A file too short for a trailer has no table inside; the test keeps the offset from going negative.
    uint8_t trailer[kmr::kSeekTableTrailerSize];
    const bool roomForTrailer = length >= static_cast<int64_t>(sizeof trailer);
    if (roomForTrailer) {
        if (!input.seekToOffset(length - static_cast<int64_t>(sizeof trailer), error))
            return false;
        if (!ReadExactly(input, trailer, sizeof trailer, shortRead, error))
            return shortRead ? shortReadError() : false;
    }

    if (roomForTrailer && std::memcmp(trailer + 4, kTrailerSignature, 8) == 0) {
        const uint32_t tableSize = LE32(trailer);
        // The table lies after the stream's first buffer load; a size that would put it before (or
        // before the file's start) or that cannot hold the header and trailer is no table.
        if (tableSize < kMinimumTableSize || tableSize > length - startOffset) {
            Log().error("Invalid seek table size: %u", tableSize);
            return input.seekToOffset(startOffset, error);
        }
        uint8_t header[kmr::kSeekTableHeaderSize];
        // The table starts tableSize bytes before the end, which is where its header is read.
        if (!input.seekToOffset(length - tableSize, error))
            return false;
        if (!ReadExactly(input, header, sizeof header, shortRead, error))
            return shortRead ? shortReadError() : false;
        if (std::memcmp(header, kSignature, 4) != 0) {
            Log().error("Unexpected seek table header signature: %{public}.4s", FourCharacters(header));
            return input.seekToOffset(startOffset, error);
        }
        if (LE32(header + 4) != kInFileTableVersion) {
            Log().error("Unsupported seek table header version: %d", static_cast<int>(LE32(header + 4)));
            return input.seekToOffset(startOffset, error);
        }

        // A remainder shorter than one entry is ignored.
        const uint32_t entryCount = (tableSize - kMinimumTableSize) / kmr::SeekTableEntry::kSize;
        std::vector<kmr::SeekTableEntry> entries;
        // The reservation is bounded, since tableSize cannot exceed the file's length.
        entries.reserve(entryCount);
        for (uint32_t i = 0; i < entryCount; ++i) {
            uint8_t bytes[kmr::SeekTableEntry::kSize];
            if (!ReadExactly(input, bytes, sizeof bytes, shortRead, error))
                return shortRead ? shortReadError() : false;
            entries.push_back(kmr::SeekTableEntry::FromBytes(bytes));
        }
        // The offset is restored before the check, which only reads memory.
        if (!input.seekToOffset(startOffset, error))
            return false;
        // An invalid table is dropped, yet the open still succeeds, without seeking.
        if (seekTableIsValid(entries, startOffset))
            seekTableEntries_ = std::move(entries);
        return true;
    }

    // A table beside the file shares its name with the extension "skt", for example "a.shn" and
    // "a.skt"; this needs a source with a URL.
    if (input.url()) {
        const foundation::URL tableURL = input.url()->deletingPathExtension().appendingPathExtension("skt");
        std::error_code ignored;
        // The error_code form turns a failing check into "no file" instead of an exception.
        if (std::filesystem::exists(tableURL.path(), ignored)) {
            // The limit is the stream's length in bytes.
            std::vector<kmr::SeekTableEntry> entries = parseExternalSeekTable(tableURL, static_cast<uint64_t>(length));
            if (seekTableIsValid(entries, startOffset))
                seekTableEntries_ = std::move(entries);
        }
    }
    return input.seekToOffset(startOffset, error);
}

std::vector<kmr::SeekTableEntry> KMRShortenDecoder::parseExternalSeekTable(const foundation::URL &url,
                                                                           uint64_t maximumEntries) const {
    foundation::NSErrorPtr error;
    const std::shared_ptr<KMRInputSource> input = KMRInputSource::inputSourceForURL(url, 0, &error);
    // Every failure returns no entries, which the validity check rejects, so the open goes on
    // without seeking.
    if (!input || !input->open(&error)) {
        Log().error("Error opening external seek table: %{public}@", error);
        return {};
    }

    bool shortRead = false;
    uint8_t header[kmr::kSeekTableHeaderSize];
    if (!ReadExactly(*input, header, sizeof header, shortRead, &error)) {
        Log().error("Error reading external seek table header: %{public}@", error);
        return {};
    }
    if (std::memcmp(header, kSignature, 4) != 0) {
        Log().error("Unexpected seek table header signature: %{public}.4s", FourCharacters(header));
        return {};
    }

    // Entries up to the end of the file, which a read of no bytes finds: a file stream reports
    // its end only after a read ran into it, so the end cannot be asked for before the read.
    std::vector<kmr::SeekTableEntry> entries;
    for (;;) {
        uint8_t bytes[kmr::SeekTableEntry::kSize];
        int64_t bytesRead = 0;
        // A partial entry rejects the whole table; only a read of no bytes ends it.
        if (!input->readBytes(bytes, sizeof bytes, &bytesRead, &error) ||
            (bytesRead != 0 && bytesRead != int64_t{sizeof bytes})) {
            Log().error("Error reading external seek table entry: %{public}@", error);
            return {};
        }
        if (bytesRead == 0)
            return entries;
        // Checked before each push, so no more than maximumEntries entries are ever stored.
        if (entries.size() >= maximumEntries) {
            Log().error("External seek table has more entries than the stream has bytes");
            return {};
        }
        entries.push_back(kmr::SeekTableEntry::FromBytes(bytes));
    }
}

bool KMRShortenDecoder::seekTableIsValid(const std::vector<kmr::SeekTableEntry> &entries, int64_t startOffset) const {
    if (entries.empty())
        return false;
    const kmr::SeekTableEntry &first = entries.front();
    // The first entry must start where the header parse left the source.
    if (first.dataStart != startOffset) {
        Log().error(
            "Seek table error: Mismatch between actual data start (%ld) and start in first seek table entry (%d)",
            static_cast<long>(startOffset), static_cast<int>(first.dataStart));
        return false;
    }
    // The decoder's bit shift right after the header.
    if (first.bitShift != 0) {
        Log().error("Seek table error: Invalid bitshift (%d) in first seek table entry",
                    static_cast<int>(first.bitShift));
        return false;
    }
    // Restoring supports only mono or stereo, three history samples per channel and a bounded
    // count of means, so streams needing more get no seeking.
    if (parameters_.channelCount > 2) {
        Log().error("Seek table error: Invalid channel count (%d); mono or stereo required", parameters_.channelCount);
        return false;
    }
    if (parameters_.maxLPC > 3) {
        Log().error("Seek table error: Invalid maxnlpc (%d); [0, 3] required", parameters_.maxLPC);
        return false;
    }
    if (parameters_.mean > 4) {
        Log().error("Seek table error: Invalid mean (%d); [0, 4] required", parameters_.mean);
        return false;
    }
    // Seeking finds entries by binary search, which needs them in order.
    const auto byFrame = [](const kmr::SeekTableEntry &a, const kmr::SeekTableEntry &b) {
        return a.frameNumber < b.frameNumber;
    };
    // Equal frame numbers are allowed; upper_bound then picks the last of them.
    if (!std::is_sorted(entries.begin(), entries.end(), byFrame)) {
        Log().error("Seek table error: Entries are not in ascending frame order");
        return false;
    }
    return true;
}

bool KMRShortenDecoder::restoreSeekTableEntry(const kmr::SeekTableEntry &entry, foundation::NSErrorPtr *error) {
    // The guard's read error is preferred; otherwise the error is EIO.
    auto ioError = [&] {
        foundation::NSErrorPtr readError;
        callbackGuard_.failed("the Shorten seek", &readError);
        if (error)
            *error = readError ? readError : inputSource_->posixErrorWithCode(EIO);
        return false;
    };
    // Every recorded value is checked before any state is replaced.
    if (entry.bufferPosition > kmr::VariableLengthInput::kBufferSize || entry.bitsAvailable > 32 ||
        entry.bytesAvailable > kmr::VariableLengthInput::kBufferSize - entry.bufferPosition || entry.bitShift > 32)
        return ioError();

    // The source moves to the recorded read offset, the reader is refilled from there, and only
    // then are its buffer position and bits restored.
    if (!inputSource_->seekToOffset(entry.readOffset, error))
        return false;
    // Restoring moves back into the stream, so an earlier end no longer holds.
    eos_ = false;
    input_.Reset();
    if (!input_.Refill() ||
        !input_.Restore(entry.bufferPosition, entry.bytesAvailable, entry.bitBuffer, entry.bitsAvailable))
        return ioError();

    for (int32_t c = 0; c < parameters_.channelCount; ++c) {
        int32_t *samples = block_.Samples(c);
        // The history goes below sample 0, into the three slots before the block, at indexes -1 to
        // -3.
        for (int k = 0; k < 3; ++k)
            samples[-1 - k] = entry.history[static_cast<size_t>(c)][static_cast<size_t>(k)];
        // The table holds at most four means, which the validity check keeps the count to.
        block_.SetMeans(c, entry.means[static_cast<size_t>(c)].data());
    }
    block_.SetBitShift(entry.bitShift);
    block_.SetBlockSize(parameters_.blockSize);
    framePosition_ = entry.frameNumber;
    // Emptying the frame buffer makes the next decode start from the restored state.
    frameBuffer_->setFrameLength(0);
    frameBufferStart_ = 0;
    return true;
}

bool KMRShortenDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    // A frame at or past the end is refused with EINVAL; with a frameLength_ of 0, every seek
    // fails.
    if (frame >= frameLength_) {
        if (error)
            *error = inputSource_->posixErrorWithCode(EINVAL);
        return false;
    }

    // Finds the first entry after the frame, whose predecessor is the last entry at or before it.
    // With entries at 0, 256 and 512, frame 300 restores 256 and drops 44 frames.
    const auto after = std::upper_bound(seekTableEntries_.begin(), seekTableEntries_.end(), frame,
                                        [](int64_t f, const kmr::SeekTableEntry &e) { return f < e.frameNumber; });
    // Only a first entry that lies past the frame leaves nothing to restore.
    if (after == seekTableEntries_.begin()) {
        Log().error("No seek table entry for frame %lld", static_cast<long long>(frame));
        if (error) {
            const foundation::NSErrorPtr seekError = genericSeekError();
            // The generic error's user info is copied, so the recovery suggestion is added without
            // changing the shared error.
            foundation::Dictionary userInfo = seekError->userInfo();
            userInfo.insert_or_assign(foundation::NSLocalizedRecoverySuggestionErrorKey,
                                      "There is no suitable seek table entry for the requested audio frame.");
            *error = foundation::NSError::make(seekError->domain(), seekError->code(), std::move(userInfo));
        }
        return false;
    }
    const kmr::SeekTableEntry &entry = *std::prev(after);
    if (!restoreSeekTableEntry(entry, error))
        return false;

    auto toDrop = static_cast<uint64_t>(frame - entry.frameNumber);
    // Reaching the end stops the drop early, and the seek still returns true.
    while (toDrop > 0 && !eos_) {
        // A block is decoded only once the held frames are used up.
        if (framesHeld() == 0 && !decodeBlock(error)) {
            Log().error("Error decoding Shorten block");
            return false;
        }
        const auto n = static_cast<avfaudio::AVAudioFrameCount>(std::min<uint64_t>(framesHeld(), toDrop));
        frameBufferStart_ += n;
        framePosition_ += n;
        toDrop -= n;
    }
    return true;
}
