#pragma once

#include "engine/files/KMRAttachedPicture.h"
#include "platform/foundation/Value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A key of the metadata model held as a value (the key of a dictionary outside the model).
using KMRAudioMetadataKey = std::string;

// Keys of the metadata model, in the order of the fixed key set.
inline constexpr char KMRAudioMetadataKeyTitle[] = "Title";
inline constexpr char KMRAudioMetadataKeyArtist[] = "Artist";
inline constexpr char KMRAudioMetadataKeyAlbumTitle[] = "Album Title";
inline constexpr char KMRAudioMetadataKeyAlbumArtist[] = "Album Artist";
inline constexpr char KMRAudioMetadataKeyComposer[] = "Composer";
inline constexpr char KMRAudioMetadataKeyGenre[] = "Genre";
inline constexpr char KMRAudioMetadataKeyReleaseDate[] = "Date";
inline constexpr char KMRAudioMetadataKeyCompilation[] = "Compilation";
inline constexpr char KMRAudioMetadataKeyTrackNumber[] = "Track Number";
inline constexpr char KMRAudioMetadataKeyTrackTotal[] = "Track Total";
inline constexpr char KMRAudioMetadataKeyDiscNumber[] = "Disc Number";
inline constexpr char KMRAudioMetadataKeyDiscTotal[] = "Disc Total";
inline constexpr char KMRAudioMetadataKeyLyrics[] = "Lyrics";
inline constexpr char KMRAudioMetadataKeyBPM[] = "BPM";
inline constexpr char KMRAudioMetadataKeyRating[] = "Rating";
inline constexpr char KMRAudioMetadataKeyComment[] = "Comment";
inline constexpr char KMRAudioMetadataKeyISRC[] = "ISRC";
inline constexpr char KMRAudioMetadataKeyMCN[] = "MCN";
inline constexpr char KMRAudioMetadataKeyMusicBrainzReleaseID[] = "MusicBrainz Release ID";
inline constexpr char KMRAudioMetadataKeyMusicBrainzRecordingID[] = "MusicBrainz Recording ID";
inline constexpr char KMRAudioMetadataKeyTitleSortOrder[] = "Title Sort Order";
inline constexpr char KMRAudioMetadataKeyAlbumTitleSortOrder[] = "Album Title Sort Order";
inline constexpr char KMRAudioMetadataKeyArtistSortOrder[] = "Artist Sort Order";
inline constexpr char KMRAudioMetadataKeyAlbumArtistSortOrder[] = "Album Artist Sort Order";
inline constexpr char KMRAudioMetadataKeyComposerSortOrder[] = "Composer Sort Order";
inline constexpr char KMRAudioMetadataKeyGenreSortOrder[] = "Genre Sort Order";
inline constexpr char KMRAudioMetadataKeyGrouping[] = "Grouping";
inline constexpr char KMRAudioMetadataKeyAdditionalMetadata[] = "Additional Metadata";
inline constexpr char KMRAudioMetadataKeyReplayGainReferenceLoudness[] = "Replay Gain Reference Loudness";
inline constexpr char KMRAudioMetadataKeyReplayGainTrackGain[] = "Replay Gain Track Gain";
inline constexpr char KMRAudioMetadataKeyReplayGainTrackPeak[] = "Replay Gain Track Peak";
inline constexpr char KMRAudioMetadataKeyReplayGainAlbumGain[] = "Replay Gain Album Gain";
inline constexpr char KMRAudioMetadataKeyReplayGainAlbumPeak[] = "Replay Gain Album Peak";
// Only in the dictionary form: an array of picture dictionaries.
inline constexpr char KMRAudioMetadataKeyAttachedPictures[] = "Attached Pictures";

// Groups of keys, as a bit mask.
using KMRAudioMetadataKind = std::uint64_t;
inline constexpr KMRAudioMetadataKind KMRAudioMetadataKindBasic = 0x1;       // "Title" to "MusicBrainz Recording ID"
inline constexpr KMRAudioMetadataKind KMRAudioMetadataKindSorting = 0x2;     // the six sort orders
inline constexpr KMRAudioMetadataKind KMRAudioMetadataKindGrouping = 0x4;    // "Grouping"
inline constexpr KMRAudioMetadataKind KMRAudioMetadataKindAdditional = 0x8;  // "Additional Metadata"
inline constexpr KMRAudioMetadataKind KMRAudioMetadataKindReplayGain = 0x10; // the five ReplayGain values
inline constexpr KMRAudioMetadataKind KMRAudioMetadataKindAll = 0x1F;

// The format-neutral model of a file's tags: values under well-known keys plus the attached
// pictures. Every tag mapping reads its tag into a model and writes a model back into its tag.
//
// Values are stored as given and never checked: text for the text keys, integer numbers for
// "Track Number", "Track Total", "Disc Number", "Disc Total", "BPM" and "Rating", a boolean for
// "Compilation", doubles for the ReplayGain values and a dictionary from text to text for
// "Additional Metadata". The typed accessors read what the tag mappings store; another kind under
// their key reads as absent (numbers of any kind convert). Keys outside the fixed set are kept like
// the others. The pictures keep the order they were attached in; a picture equal to one held (same
// bytes and type) is not added again.
//
// Held by std::shared_ptr; no lock, used by one thread at a time. Copying copies the key storage and
// the picture list and shares the values and pictures.
class KMRAudioMetadata {
public:
    KMRAudioMetadata() = default;
    // setFromDictionaryRepresentation on an empty model.
    explicit KMRAudioMetadata(const foundation::Dictionary &dictionaryRepresentation);

    // The 34 keys, in table order.
    static const std::array<std::string_view, 34> &sharedKeySet();

    // Any key, also one outside the fixed set.
    std::optional<foundation::Value> objectForKey(std::string_view key) const;
    // A null value breaks the contract: setObjectForKeyedSubscript or removeObjectForKey removes.
    void setObject(foundation::Value value, std::string_view key);
    // Nothing (or a null value) removes the key.
    void setObjectForKeyedSubscript(std::optional<foundation::Value> value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    std::optional<std::string> title() const { return text(Slot::title); }
    void setTitle(std::optional<std::string> value) { setText(Slot::title, std::move(value)); }
    std::optional<std::string> artist() const { return text(Slot::artist); }
    void setArtist(std::optional<std::string> value) { setText(Slot::artist, std::move(value)); }
    std::optional<std::string> albumTitle() const { return text(Slot::albumTitle); }
    void setAlbumTitle(std::optional<std::string> value) { setText(Slot::albumTitle, std::move(value)); }
    std::optional<std::string> albumArtist() const { return text(Slot::albumArtist); }
    void setAlbumArtist(std::optional<std::string> value) { setText(Slot::albumArtist, std::move(value)); }
    std::optional<std::string> composer() const { return text(Slot::composer); }
    void setComposer(std::optional<std::string> value) { setText(Slot::composer, std::move(value)); }
    std::optional<std::string> genre() const { return text(Slot::genre); }
    void setGenre(std::optional<std::string> value) { setText(Slot::genre, std::move(value)); }
    std::optional<std::string> releaseDate() const { return text(Slot::releaseDate); }
    void setReleaseDate(std::optional<std::string> value) { setText(Slot::releaseDate, std::move(value)); }
    std::optional<bool> isCompilation() const;
    void setCompilation(std::optional<bool> value);
    std::optional<std::int64_t> trackNumber() const { return integer(Slot::trackNumber); }
    void setTrackNumber(std::optional<std::int64_t> value) { setInteger(Slot::trackNumber, value); }
    std::optional<std::int64_t> trackTotal() const { return integer(Slot::trackTotal); }
    void setTrackTotal(std::optional<std::int64_t> value) { setInteger(Slot::trackTotal, value); }
    std::optional<std::int64_t> discNumber() const { return integer(Slot::discNumber); }
    void setDiscNumber(std::optional<std::int64_t> value) { setInteger(Slot::discNumber, value); }
    std::optional<std::int64_t> discTotal() const { return integer(Slot::discTotal); }
    void setDiscTotal(std::optional<std::int64_t> value) { setInteger(Slot::discTotal, value); }
    std::optional<std::string> lyrics() const { return text(Slot::lyrics); }
    void setLyrics(std::optional<std::string> value) { setText(Slot::lyrics, std::move(value)); }
    std::optional<std::int64_t> bpm() const { return integer(Slot::bpm); }
    void setBpm(std::optional<std::int64_t> value) { setInteger(Slot::bpm, value); }
    std::optional<std::int64_t> rating() const { return integer(Slot::rating); }
    void setRating(std::optional<std::int64_t> value) { setInteger(Slot::rating, value); }
    std::optional<std::string> comment() const { return text(Slot::comment); }
    void setComment(std::optional<std::string> value) { setText(Slot::comment, std::move(value)); }
    std::optional<std::string> isrc() const { return text(Slot::isrc); }
    void setIsrc(std::optional<std::string> value) { setText(Slot::isrc, std::move(value)); }
    std::optional<std::string> mcn() const { return text(Slot::mcn); }
    void setMcn(std::optional<std::string> value) { setText(Slot::mcn, std::move(value)); }
    std::optional<std::string> musicBrainzReleaseID() const { return text(Slot::musicBrainzReleaseID); }
    void setMusicBrainzReleaseID(std::optional<std::string> value) {
        setText(Slot::musicBrainzReleaseID, std::move(value));
    }
    std::optional<std::string> musicBrainzRecordingID() const { return text(Slot::musicBrainzRecordingID); }
    void setMusicBrainzRecordingID(std::optional<std::string> value) {
        setText(Slot::musicBrainzRecordingID, std::move(value));
    }
    std::optional<std::string> titleSortOrder() const { return text(Slot::titleSortOrder); }
    void setTitleSortOrder(std::optional<std::string> value) { setText(Slot::titleSortOrder, std::move(value)); }
    std::optional<std::string> albumTitleSortOrder() const { return text(Slot::albumTitleSortOrder); }
    void setAlbumTitleSortOrder(std::optional<std::string> value) {
        setText(Slot::albumTitleSortOrder, std::move(value));
    }
    std::optional<std::string> artistSortOrder() const { return text(Slot::artistSortOrder); }
    void setArtistSortOrder(std::optional<std::string> value) { setText(Slot::artistSortOrder, std::move(value)); }
    std::optional<std::string> albumArtistSortOrder() const { return text(Slot::albumArtistSortOrder); }
    void setAlbumArtistSortOrder(std::optional<std::string> value) {
        setText(Slot::albumArtistSortOrder, std::move(value));
    }
    std::optional<std::string> composerSortOrder() const { return text(Slot::composerSortOrder); }
    void setComposerSortOrder(std::optional<std::string> value) { setText(Slot::composerSortOrder, std::move(value)); }
    std::optional<std::string> genreSortOrder() const { return text(Slot::genreSortOrder); }
    void setGenreSortOrder(std::optional<std::string> value) { setText(Slot::genreSortOrder, std::move(value)); }
    std::optional<std::string> grouping() const { return text(Slot::grouping); }
    void setGrouping(std::optional<std::string> value) { setText(Slot::grouping, std::move(value)); }
    // The dictionary held, valid until the key changes; null when absent.
    const foundation::Dictionary *additionalMetadata() const;
    void setAdditionalMetadata(std::optional<foundation::Dictionary> value);
    std::optional<double> replayGainReferenceLoudness() const { return real(Slot::replayGainReferenceLoudness); }
    void setReplayGainReferenceLoudness(std::optional<double> value) {
        setReal(Slot::replayGainReferenceLoudness, value);
    }
    std::optional<double> replayGainTrackGain() const { return real(Slot::replayGainTrackGain); }
    void setReplayGainTrackGain(std::optional<double> value) { setReal(Slot::replayGainTrackGain, value); }
    std::optional<double> replayGainTrackPeak() const { return real(Slot::replayGainTrackPeak); }
    void setReplayGainTrackPeak(std::optional<double> value) { setReal(Slot::replayGainTrackPeak, value); }
    std::optional<double> replayGainAlbumGain() const { return real(Slot::replayGainAlbumGain); }
    void setReplayGainAlbumGain(std::optional<double> value) { setReal(Slot::replayGainAlbumGain, value); }
    std::optional<double> replayGainAlbumPeak() const { return real(Slot::replayGainAlbumPeak); }
    void setReplayGainAlbumPeak(std::optional<double> value) { setReal(Slot::replayGainAlbumPeak, value); }

    // Every key of the kinds in the mask takes the other model's value, or is removed where the
    // other model has none.
    void copyMetadataOfKind(KMRAudioMetadataKind kind, const KMRAudioMetadata &other);
    void copyMetadataFrom(const KMRAudioMetadata &other) { copyMetadataOfKind(KMRAudioMetadataKindAll, other); }
    void removeMetadataOfKind(KMRAudioMetadataKind kind);
    // Every key, also those outside the fixed set; the pictures stay.
    void removeAllMetadata();
    // Every key and every picture.
    void removeAll();

    // A snapshot of the pictures, in attachment order.
    std::vector<KMRAttachedPicturePtr> attachedPictures() const { return pictures_; }
    std::vector<KMRAttachedPicturePtr> attachedPicturesOfType(KMRAttachedPictureType type) const;
    // Adds the picture unless an equal one is held.
    void attachPicture(KMRAttachedPicturePtr picture);
    void removeAttachedPicture(const KMRAttachedPicture &picture);
    void removeAttachedPicturesOfType(KMRAttachedPictureType type);
    void removeAllAttachedPictures() { pictures_.clear(); }
    // Adds the other model's pictures that are not held yet.
    void copyAttachedPicturesFrom(const KMRAudioMetadata &other);
    // Whether a picture of these bytes and this type is held.
    bool holdsAttachedPicture(const std::uint8_t *bytes, std::size_t length, KMRAttachedPictureType type) const;

    // Every key and value, and "Attached Pictures": the pictures' dictionaries (an empty array when
    // there are none).
    foundation::Dictionary dictionaryRepresentation() const;
    // Keys "Title" to "Replay Gain Album Peak" take the dictionary's values (an absent one is
    // removed); the pictures of "Attached Pictures" that can be made are attached. Other keys of the
    // dictionary are ignored.
    void setFromDictionaryRepresentation(const foundation::Dictionary &dictionary);

private:
    // The places of the fixed keys 1 to 33 in slots_.
    enum class Slot : std::size_t {
        title,
        artist,
        albumTitle,
        albumArtist,
        composer,
        genre,
        releaseDate,
        compilation,
        trackNumber,
        trackTotal,
        discNumber,
        discTotal,
        lyrics,
        bpm,
        rating,
        comment,
        isrc,
        mcn,
        musicBrainzReleaseID,
        musicBrainzRecordingID,
        titleSortOrder,
        albumTitleSortOrder,
        artistSortOrder,
        albumArtistSortOrder,
        composerSortOrder,
        genreSortOrder,
        grouping,
        additionalMetadata,
        replayGainReferenceLoudness,
        replayGainTrackGain,
        replayGainTrackPeak,
        replayGainAlbumGain,
        replayGainAlbumPeak,
        count
    };

    static std::optional<Slot> slotOfKey(std::string_view key) noexcept;
    const foundation::Value &slot(Slot slot) const noexcept { return slots_[static_cast<std::size_t>(slot)]; }
    foundation::Value &slot(Slot slot) noexcept { return slots_[static_cast<std::size_t>(slot)]; }

    std::optional<std::string> text(Slot slot) const;
    void setText(Slot slot, std::optional<std::string> value);
    std::optional<std::int64_t> integer(Slot slot) const;
    void setInteger(Slot slot, std::optional<std::int64_t> value);
    std::optional<double> real(Slot slot) const;
    void setReal(Slot slot, std::optional<double> value);

    // A null value is an absent key.
    std::array<foundation::Value, static_cast<std::size_t>(Slot::count)> slots_;
    foundation::Dictionary otherKeys_;
    std::vector<KMRAttachedPicturePtr> pictures_;
};

namespace kmr {

// The number a metadata value holds, as a model reads numbers: booleans count as 0 and 1, doubles
// are truncated towards zero (and saturate). Nothing for a value that is no number.
std::optional<std::int64_t> metadataInteger(const foundation::Value &value) noexcept;
std::optional<double> metadataDouble(const foundation::Value &value) noexcept;
// Any non-zero number is true.
std::optional<bool> metadataBoolean(const foundation::Value &value) noexcept;

// Whether two values of a model are the same: both absent (null), numbers of equal value whatever
// their kinds, or equal values of another kind.
bool metadataValuesEqual(const foundation::Value &a, const foundation::Value &b);

} // namespace kmr
