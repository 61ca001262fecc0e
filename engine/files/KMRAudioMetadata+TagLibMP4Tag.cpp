/*
 * Translates between an MP4 tag's items and the metadata model through one table, kItems, which
 * the reader and the writer both walk in table order. Reading takes the generic fields first, then
 * decodes every other row by its ItemKind. Writing reads the tag into a scratch model, compares
 * each row's reading with the target model, and rewrites only the items that differ, so unchanged
 * items keep their stored form. Cover art has no picture type, so writeCovers matches covers to
 * pictures by their bytes alone.
 */
#include "engine/files/KMRAudioMetadata+TagLibMP4Tag.h"

#include "engine/files/KMRAudioMetadata+TagLibTag.h"
#include "engine/files/TagText.h"
#include "platform/foundation/Assertion.h"
#include "platform/imageio/UTType.h"

#include <taglib/mp4coverart.h>
#include <taglib/mp4item.h>

#include <algorithm>
#include <array>
#include <limits>

using namespace kmr::tags;

namespace {

// Chooses how a row's item is decoded on reading and encoded on writing; the reader skips generic
// rows because addMetadataFromTagLibTag has already filled those keys.
enum class ItemKind {
    generic,     // read through the generic interface, written as text
    text,        // the item's texts joined with spaces
    pair,        // number and total
    compilation, // a boolean, stored only when true
    bpm,         // an integer, stored only when not 0
    decimal,     // a number parsed from the text
    covers,
};

// One table row: key is null only on the covers row, otherKey is read only for pair rows, and
// format only for decimal rows.
struct ItemRow {
    const char *name; // Latin-1: "\251" is the byte 0xA9 of "©"
    const char *key;
    ItemKind kind;
    const char *otherKey = nullptr; // the total of a pair
    DecimalFormat format = DecimalFormat::gain;
};

// In the order of reading and writing.
constexpr ItemRow kItems[] = {
    {"\251nam", KMRAudioMetadataKeyTitle, ItemKind::generic},
    {"\251ART", KMRAudioMetadataKeyArtist, ItemKind::generic},
    {"\251alb", KMRAudioMetadataKeyAlbumTitle, ItemKind::generic},
    {"aART", KMRAudioMetadataKeyAlbumArtist, ItemKind::text},
    {"\251gen", KMRAudioMetadataKeyGenre, ItemKind::generic},
    {"\251wrt", KMRAudioMetadataKeyComposer, ItemKind::text},
    {"\251cmt", KMRAudioMetadataKeyComment, ItemKind::generic},
    {"\251day", KMRAudioMetadataKeyReleaseDate, ItemKind::text},
    {"trkn", KMRAudioMetadataKeyTrackNumber, ItemKind::pair, KMRAudioMetadataKeyTrackTotal},
    {"disk", KMRAudioMetadataKeyDiscNumber, ItemKind::pair, KMRAudioMetadataKeyDiscTotal},
    {"cpil", KMRAudioMetadataKeyCompilation, ItemKind::compilation},
    {"tmpo", KMRAudioMetadataKeyBPM, ItemKind::bpm},
    {"\251lyr", KMRAudioMetadataKeyLyrics, ItemKind::text},
    {"sonm", KMRAudioMetadataKeyTitleSortOrder, ItemKind::text},
    {"soal", KMRAudioMetadataKeyAlbumTitleSortOrder, ItemKind::text},
    {"soar", KMRAudioMetadataKeyArtistSortOrder, ItemKind::text},
    {"soaa", KMRAudioMetadataKeyAlbumArtistSortOrder, ItemKind::text},
    {"soco", KMRAudioMetadataKeyComposerSortOrder, ItemKind::text},
    {"\251grp", KMRAudioMetadataKeyGrouping, ItemKind::text},
    {"covr", nullptr, ItemKind::covers},
    {"----:com.apple.iTunes:MusicBrainz Album Id", KMRAudioMetadataKeyMusicBrainzReleaseID, ItemKind::text},
    {"----:com.apple.iTunes:MusicBrainz Track Id", KMRAudioMetadataKeyMusicBrainzRecordingID, ItemKind::text},
    {"----:com.apple.iTunes:replaygain_reference_loudness", KMRAudioMetadataKeyReplayGainReferenceLoudness,
     ItemKind::decimal, nullptr, DecimalFormat::referenceLoudness},
    {"----:com.apple.iTunes:replaygain_track_gain", KMRAudioMetadataKeyReplayGainTrackGain, ItemKind::decimal, nullptr,
     DecimalFormat::gain},
    {"----:com.apple.iTunes:replaygain_track_peak", KMRAudioMetadataKeyReplayGainTrackPeak, ItemKind::decimal, nullptr,
     DecimalFormat::peak},
    {"----:com.apple.iTunes:replaygain_album_gain", KMRAudioMetadataKeyReplayGainAlbumGain, ItemKind::decimal, nullptr,
     DecimalFormat::gain},
    {"----:com.apple.iTunes:replaygain_album_peak", KMRAudioMetadataKeyReplayGainAlbumPeak, ItemKind::decimal, nullptr,
     DecimalFormat::peak},
};

// MP4 integer items hold an int, so an absent value becomes 0 and anything outside int's range is
// pinned to its nearest limit, e.g. 5000000000 becomes 2147483647.
int clampedInt(std::optional<std::int64_t> value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(value.value_or(0), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// Generic fields go in first and the table rows follow, so a row's item overwrites a value that
// the generic reader put under the same key.
void addMetadataFromTagLibMP4Tag(KMRAudioMetadata &self, const TagLib::MP4::Tag *tag) {
    NSParameterAssert(tag != nullptr);
    addMetadataFromTagLibTag(self, tag);
    const TagLib::MP4::ItemMap &items = tag->itemMap();
    for (const ItemRow &row : kItems) {
        if (row.kind == ItemKind::generic)
            continue;
        // Item names are looked up as Latin-1 strings so that the table's byte escapes match the
        // names the library stores.
        const auto found = items.find(latin1(row.name));
        if (found == items.end())
            continue;
        const TagLib::MP4::Item &item = found->second;
        switch (row.kind) {
        case ItemKind::generic: break;
        // Every string of the item is kept, joined by single spaces: an item holding "Bach" and
        // "Handel" reads as "Bach Handel".
        case ItemKind::text: self.setObject(toUTF8(item.toStringList().toString(" ")), row.key); break;
        case ItemKind::pair: {
            // A zero half counts as absent: "trkn" 3/0 sets only the track number to 3, and 0/12
            // sets only the total to 12.
            const TagLib::MP4::Item::IntPair pair = item.toIntPair();
            if (pair.first != 0)
                self.setObject(pair.first, row.key);
            if (pair.second != 0)
                self.setObject(pair.second, row.otherKey);
            break;
        }
        case ItemKind::compilation:
            // A false flag is not stored, so reading a "cpil" of false leaves whatever the model
            // already held.
            if (item.toBool())
                self.setCompilation(true);
            break;
        case ItemKind::bpm:
            if (const int bpm = item.toInt())
                self.setBpm(bpm);
            break;
        case ItemKind::decimal:
            // The item's text is turned into Latin-1 bytes for leadingDecimal, and any number it
            // yields is stored as a float, so it is narrowed to float precision.
            if (const auto value = leadingDecimal(item.toStringList().toString(" ").to8Bit(false)))
                self.setObject(static_cast<float>(*value), row.key);
            break;
        case ItemKind::covers:
            // attachPicture skips a picture equal to one the model already holds, so repeated
            // covers are added once.
            for (const TagLib::MP4::CoverArt &cover : item.toCoverArtList())
                self.attachPicture(std::make_shared<KMRAttachedPicture>(toData(cover.data())));
            break;
        }
    }
}

namespace kmr {

namespace {

// The old item is always removed first, so an absent text leaves no item behind, and a present
// text becomes a single-string item built from UTF-8.
void SetMP4Item(TagLib::MP4::Tag &tag, const char *name, const std::optional<std::string> &text) {
    NSAssert(name != nullptr, "key != nullptr");
    tag.removeItem(latin1(name));
    if (text)
        tag.setItem(latin1(name), TagLib::MP4::Item(TagLib::StringList(utf8(*text))));
}

// The item is written when either half is present, and the missing half becomes 0: a number of 3
// with no total is stored as 3/0.
void SetMP4ItemIntPair(TagLib::MP4::Tag &tag, const char *name, std::optional<std::int64_t> number,
                       std::optional<std::int64_t> total) {
    NSAssert(name != nullptr, "key != nullptr");
    tag.removeItem(latin1(name));
    if (number || total)
        tag.setItem(latin1(name), TagLib::MP4::Item(clampedInt(number), clampedInt(total)));
}

// The number is written as text in the row's DecimalFormat; an absent number removes the item.
void SetMP4ItemDoubleWithFormat(TagLib::MP4::Tag &tag, const char *name, std::optional<double> number,
                                DecimalFormat format) {
    SetMP4Item(tag, name, number ? std::optional<std::string>(formatDecimal(*number, format)) : std::nullopt);
}

// The cover-art format of an image: BMP, PNG, GIF or JPEG, else implicit.
TagLib::MP4::CoverArt::Format coverFormat(const ImageInfo &image) {
    // A missing identifier, or one UTType cannot resolve, gives Unknown. The checks run in a fixed
    // order, and the first type the image conforms to decides the format.
    const std::optional<UTType> type =
        image.typeIdentifier ? UTType::typeWithIdentifier(*image.typeIdentifier) : std::nullopt;
    if (!type)
        return TagLib::MP4::CoverArt::Unknown;
    if (type->conformsToType(UTTypeBMP()))
        return TagLib::MP4::CoverArt::BMP;
    if (type->conformsToType(UTTypePNG()))
        return TagLib::MP4::CoverArt::PNG;
    if (type->conformsToType(UTTypeGIF()))
        return TagLib::MP4::CoverArt::GIF;
    if (type->conformsToType(UTTypeJPEG()))
        return TagLib::MP4::CoverArt::JPEG;
    return TagLib::MP4::CoverArt::Unknown;
}

// Sizes are compared first so std::equal never reads past the end of bytes. Each char is compared
// as an unsigned byte, so a byte that a signed char holds as -1 still matches the data's 255.
bool sameBytes(const TagLib::ByteVector &bytes, const foundation::Data &data) {
    return bytes.size() == data.size() && std::equal(data.begin(), data.end(), bytes.begin(),
                                                     [](std::uint8_t a, char b) { return a == std::uint8_t(b); });
}

// Existing covers whose bytes some model picture has are kept in their tag order, and the model's
// remaining pictures are appended after them. The item is set only when a cover was dropped or
// added, so an unchanged "covr" keeps its stored form.
void writeCovers(const KMRAudioMetadata &metadata, TagLib::MP4::Tag &tag) {
    const TagLib::String name = latin1("covr");
    const std::vector<KMRAttachedPicturePtr> pictures = metadata.attachedPictures();
    TagLib::MP4::CoverArtList covers;
    bool changed = false;
    // A tag without "covr" contributes no covers, and every picture that opens is appended as new.
    if (tag.contains(name)) {
        for (const TagLib::MP4::CoverArt &cover : tag.item(name).toCoverArtList()) {
            const TagLib::ByteVector bytes = cover.data();
            const bool held = std::any_of(pictures.begin(), pictures.end(), [&](const KMRAttachedPicturePtr &picture) {
                return sameBytes(bytes, picture->imageData());
            });
            if (held)
                covers.append(cover);
            else
                changed = true;
        }
    }
    for (const KMRAttachedPicturePtr &picture : pictures) {
        // Pictures are checked against the covers collected so far, so two model pictures with the
        // same bytes but different types add one cover.
        const bool inTag = std::any_of(covers.begin(), covers.end(), [&](const TagLib::MP4::CoverArt &cover) {
            return sameBytes(cover.data(), picture->imageData());
        });
        if (inTag)
            continue;
        const ImageInfo image = imageInfo(picture->imageData());
        // Images that imageInfo cannot open are skipped and do not count as a change.
        if (!image.opens)
            continue;
        covers.append(TagLib::MP4::CoverArt(coverFormat(image), toByteVector(picture->imageData())));
        changed = true;
    }
    if (changed)
        tag.setItem(name, TagLib::MP4::Item(covers));
}

} // namespace

// The tag is read before anything is written, so every comparison is made against the tag as it
// was when the call began.
void setMP4TagFromMetadata(const KMRAudioMetadata *metadata, TagLib::MP4::Tag *tag, bool setAlbumArt) {
    NSAssert(metadata != nullptr, "metadata != nil");
    NSAssert(tag != nullptr, "tag != nullptr");
    const KMRAudioMetadata &model = *metadata;
    KMRAudioMetadata reading;
    addMetadataFromTagLibMP4Tag(reading, tag);

    for (const ItemRow &row : kItems) {
        // The covers row has no key to compare, so it is settled here before the comparison below.
        if (row.kind == ItemKind::covers) {
            if (setAlbumArt)
                writeCovers(model, *tag);
            else
                tag->removeItem(latin1(row.name));
            continue;
        }
        // Pair rows compare number and total together: a changed total rewrites the whole "trkn"
        // or "disk" item with both halves.
        if (row.kind == ItemKind::pair ? same(reading, model, row.key, row.otherKey) : same(reading, model, row.key))
            continue;
        const foundation::Value value = valueOf(model, row.key);
        switch (row.kind) {
        case ItemKind::generic:
        case ItemKind::text: {
            // A value that is not text leaves no item, since SetMP4Item is then given an absent
            // text.
            const std::string *text = value.asString();
            SetMP4Item(*tag, row.name, text ? std::optional<std::string>(*text) : std::nullopt);
            break;
        }
        case ItemKind::pair:
            SetMP4ItemIntPair(*tag, row.name, metadataInteger(value), metadataInteger(valueOf(model, row.otherKey)));
            break;
        case ItemKind::compilation:
            // Unlike the reader, the writer stores a false value too, as a "cpil" item set to
            // false.
            tag->removeItem(latin1(row.name));
            if (const auto compilation = metadataBoolean(value))
                tag->setItem(latin1(row.name), TagLib::MP4::Item(*compilation));
            break;
        case ItemKind::bpm:
            // The tempo is clamped to int and written even when it is 0; an absent value only
            // removes the item.
            tag->removeItem(latin1(row.name));
            if (const auto bpm = metadataInteger(value))
                tag->setItem(latin1(row.name), TagLib::MP4::Item(clampedInt(bpm)));
            break;
        case ItemKind::decimal: SetMP4ItemDoubleWithFormat(*tag, row.name, metadataDouble(value), row.format); break;
        case ItemKind::covers: break;
        }
    }
}

} // namespace kmr
