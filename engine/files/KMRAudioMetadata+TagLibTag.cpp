/*
 * Maps the seven generic fields that every TagLib tag offers to and from the model. The reader
 * stores only fields that say something: non-empty text, and a year or track other than 0. The
 * writer first reads the tag into a scratch model and touches only the fields whose reading
 * differs from the target model, so fields that already match keep their exact stored text.
 */
#include "engine/files/KMRAudioMetadata+TagLibTag.h"

#include "engine/files/TagText.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <limits>

using kmr::tags::same;
using kmr::tags::toUTF8;
using kmr::tags::utf8;

namespace {

// An empty field reads as absent, so the empty text the writer stores for a missing value reads
// back as missing.
std::optional<std::string> nonEmpty(const TagLib::String &field) {
    if (field.isEmpty())
        return std::nullopt;
    return toUTF8(field);
}

// Absent and negative values give 0, which the reader treats as absent; larger values are clamped,
// so -5 gives 0 and anything above unsigned int's maximum gives that maximum.
unsigned int unsignedField(std::optional<std::int64_t> value) {
    if (!value || *value < 0)
        return 0;
    return static_cast<unsigned int>(std::min<std::int64_t>(*value, std::numeric_limits<unsigned int>::max()));
}

} // namespace

void addMetadataFromTagLibTag(KMRAudioMetadata &self, const TagLib::Tag *tag) {
    NSParameterAssert(tag != nullptr);
    // An empty field says nothing: storing it would let an untitled tag read later hide (and the
    // next write erase) another tag's title.
    if (auto title = nonEmpty(tag->title()))
        self.setTitle(std::move(title));
    if (auto artist = nonEmpty(tag->artist()))
        self.setArtist(std::move(artist));
    if (auto album = nonEmpty(tag->album()))
        self.setAlbumTitle(std::move(album));
    if (auto genre = nonEmpty(tag->genre()))
        self.setGenre(std::move(genre));
    if (auto comment = nonEmpty(tag->comment()))
        self.setComment(std::move(comment));
    // The year becomes decimal text: 2004 is stored as "2004".
    if (const unsigned int year = tag->year())
        self.setReleaseDate(std::to_string(year));
    if (const unsigned int track = tag->track())
        self.setTrackNumber(track);
}

namespace kmr {

void setTagFromMetadata(const KMRAudioMetadata *metadata, TagLib::Tag *tag) {
    NSAssert(metadata != nullptr, "metadata != nil");
    NSAssert(tag != nullptr, "tag != nullptr");
    KMRAudioMetadata reading;
    addMetadataFromTagLibTag(reading, tag);

    if (!same(reading, *metadata, KMRAudioMetadataKeyTitle))
        tag->setTitle(utf8(metadata->title().value_or("")));
    if (!same(reading, *metadata, KMRAudioMetadataKeyArtist))
        tag->setArtist(utf8(metadata->artist().value_or("")));
    if (!same(reading, *metadata, KMRAudioMetadataKeyAlbumTitle))
        tag->setAlbum(utf8(metadata->albumTitle().value_or("")));
    if (!same(reading, *metadata, KMRAudioMetadataKeyGenre))
        tag->setGenre(utf8(metadata->genre().value_or("")));
    if (!same(reading, *metadata, KMRAudioMetadataKeyComment))
        tag->setComment(utf8(metadata->comment().value_or("")));
    if (!same(reading, *metadata, KMRAudioMetadataKeyReleaseDate)) {
        // Only digits count: "May 2004" has no year.
        const std::string date = metadata->releaseDate().value_or("");
        // Text that begins with a sign or a letter gets year 0: "-5" and "c. 1990" both clear the
        // year.
        const bool beginsWithDigit = !date.empty() && date.front() >= '0' && date.front() <= '9';
        tag->setYear(beginsWithDigit ? unsignedField(tags::leadingInteger(date)) : 0);
    }
    if (!same(reading, *metadata, KMRAudioMetadataKeyTrackNumber))
        tag->setTrack(unsignedField(metadata->trackNumber()));
}

} // namespace kmr
