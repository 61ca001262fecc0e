/*
 * Holds audio metadata as a fixed array of slots, one for each key in kFixedKeys, a map for any
 * other key, and a list of attached pictures with no two equal. A slot's index is its key's
 * position in kFixedKeys, and each key's kind bits let copyMetadataOfKind and removeMetadataOfKind
 * act on groups of slots together. dictionaryRepresentation flattens slots, other keys and
 * pictures into one dictionary, and setFromDictionaryRepresentation reads the slots and pictures
 * back. The kmr helpers at the end coerce stored values to integers, doubles and booleans, and
 * compare them, for readers and writers elsewhere.
 */
#include "engine/files/KMRAudioMetadata.h"

#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

// The fixed keys and their kind bits, in table order; key 34 has no slot.
struct FixedKey {
    // The key text, which also names the key in the dictionary representation.
    std::string_view text;
    // Bits matched against the kind masks given to copyMetadataOfKind and removeMetadataOfKind.
    KMRAudioMetadataKind kind;
};

// Slots are indexed by table position, so the order here must follow Slot's order. The
// attached-pictures key comes last with kind 0, so no kind mask matches it.
constexpr std::array<FixedKey, 34> kFixedKeys = {{
    {KMRAudioMetadataKeyTitle, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyArtist, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyAlbumTitle, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyAlbumArtist, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyComposer, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyGenre, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyReleaseDate, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyCompilation, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyTrackNumber, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyTrackTotal, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyDiscNumber, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyDiscTotal, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyLyrics, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyBPM, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyRating, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyComment, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyISRC, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyMCN, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyMusicBrainzReleaseID, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyMusicBrainzRecordingID, KMRAudioMetadataKindBasic},
    {KMRAudioMetadataKeyTitleSortOrder, KMRAudioMetadataKindSorting},
    {KMRAudioMetadataKeyAlbumTitleSortOrder, KMRAudioMetadataKindSorting},
    {KMRAudioMetadataKeyArtistSortOrder, KMRAudioMetadataKindSorting},
    {KMRAudioMetadataKeyAlbumArtistSortOrder, KMRAudioMetadataKindSorting},
    {KMRAudioMetadataKeyComposerSortOrder, KMRAudioMetadataKindSorting},
    {KMRAudioMetadataKeyGenreSortOrder, KMRAudioMetadataKindSorting},
    {KMRAudioMetadataKeyGrouping, KMRAudioMetadataKindGrouping},
    {KMRAudioMetadataKeyAdditionalMetadata, KMRAudioMetadataKindAdditional},
    {KMRAudioMetadataKeyReplayGainReferenceLoudness, KMRAudioMetadataKindReplayGain},
    {KMRAudioMetadataKeyReplayGainTrackGain, KMRAudioMetadataKindReplayGain},
    {KMRAudioMetadataKeyReplayGainTrackPeak, KMRAudioMetadataKindReplayGain},
    {KMRAudioMetadataKeyReplayGainAlbumGain, KMRAudioMetadataKindReplayGain},
    {KMRAudioMetadataKeyReplayGainAlbumPeak, KMRAudioMetadataKindReplayGain},
    {KMRAudioMetadataKeyAttachedPictures, 0},
}};

} // namespace

KMRAudioMetadata::KMRAudioMetadata(const foundation::Dictionary &dictionaryRepresentation) {
    setFromDictionaryRepresentation(dictionaryRepresentation);
}

// The 34 key texts, including the attached-pictures key, are built once on the first call and
// returned from then on.
const std::array<std::string_view, 34> &KMRAudioMetadata::sharedKeySet() {
    static const std::array<std::string_view, 34> keys = [] {
        std::array<std::string_view, 34> texts;
        std::transform(kFixedKeys.begin(), kFixedKeys.end(), texts.begin(),
                       [](const FixedKey &key) { return key.text; });
        return texts;
    }();
    return keys;
}

// Only the first Slot::count keys get a slot, so every other key, the attached-pictures key
// included, returns nothing and is kept in otherKeys_. The map is built on the first call and
// never freed.
std::optional<KMRAudioMetadata::Slot> KMRAudioMetadata::slotOfKey(std::string_view key) noexcept {
    static const auto *slots = [] {
        auto *map = new std::unordered_map<std::string_view, Slot>;
        for (std::size_t index = 0; index < static_cast<std::size_t>(Slot::count); ++index)
            map->emplace(kFixedKeys[index].text, static_cast<Slot>(index));
        return map;
    }();
    const auto found = slots->find(key);
    if (found == slots->end())
        return std::nullopt;
    return found->second;
}

// A slot holding a null value reads as absent, so a fixed key never reports null.
std::optional<foundation::Value> KMRAudioMetadata::objectForKey(std::string_view key) const {
    if (const auto index = slotOfKey(key)) {
        const foundation::Value &value = slot(*index);
        if (value.isNull())
            return std::nullopt;
        return value;
    }
    const auto found = otherKeys_.find(key);
    if (found == otherKeys_.end())
        return std::nullopt;
    return found->second;
}

void KMRAudioMetadata::setObject(foundation::Value value, std::string_view key) {
    NSParameterAssert(!value.isNull());
    setObjectForKeyedSubscript(std::move(value), key);
}

// An absent or null value removes the key, so a null value is never stored. Keys without a slot
// are copied into an owned string in otherKeys_.
void KMRAudioMetadata::setObjectForKeyedSubscript(std::optional<foundation::Value> value, std::string_view key) {
    if (!value || value->isNull()) {
        removeObjectForKey(key);
        return;
    }
    if (const auto index = slotOfKey(key)) {
        slot(*index) = std::move(*value);
        return;
    }
    otherKeys_.insert_or_assign(std::string(key), std::move(*value));
}

// A fixed key's slot is reset to null; removing a key that is not present does nothing.
void KMRAudioMetadata::removeObjectForKey(std::string_view key) {
    if (const auto index = slotOfKey(key)) {
        slot(*index) = foundation::Value();
        return;
    }
    if (const auto found = otherKeys_.find(key); found != otherKeys_.end())
        otherKeys_.erase(found);
}

// A slot holding something other than text reads as absent: a number stored under the title gives
// no title.
std::optional<std::string> KMRAudioMetadata::text(Slot index) const {
    if (const std::string *value = slot(index).asString())
        return *value;
    return std::nullopt;
}

void KMRAudioMetadata::setText(Slot index, std::optional<std::string> value) {
    slot(index) = value ? foundation::Value(std::move(*value)) : foundation::Value();
}

// Read through metadataInteger, so a stored true gives 1 and a stored 2.9 gives 2.
std::optional<std::int64_t> KMRAudioMetadata::integer(Slot index) const {
    return kmr::metadataInteger(slot(index));
}

void KMRAudioMetadata::setInteger(Slot index, std::optional<std::int64_t> value) {
    slot(index) = value ? foundation::Value(*value) : foundation::Value();
}

std::optional<double> KMRAudioMetadata::real(Slot index) const {
    return kmr::metadataDouble(slot(index));
}

void KMRAudioMetadata::setReal(Slot index, std::optional<double> value) {
    slot(index) = value ? foundation::Value(*value) : foundation::Value();
}

std::optional<bool> KMRAudioMetadata::isCompilation() const {
    return kmr::metadataBoolean(slot(Slot::compilation));
}

void KMRAudioMetadata::setCompilation(std::optional<bool> value) {
    slot(Slot::compilation) = value ? foundation::Value(*value) : foundation::Value();
}

const foundation::Dictionary *KMRAudioMetadata::additionalMetadata() const {
    return slot(Slot::additionalMetadata).asDictionary();
}

void KMRAudioMetadata::setAdditionalMetadata(std::optional<foundation::Dictionary> value) {
    slot(Slot::additionalMetadata) = value ? foundation::Value(std::move(*value)) : foundation::Value();
}

// Matching slots are copied whole, nulls included, so copying a kind from a model that has no
// title clears this model's title; other keys and pictures are left alone.
void KMRAudioMetadata::copyMetadataOfKind(KMRAudioMetadataKind kind, const KMRAudioMetadata &other) {
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        if (kFixedKeys[index].kind & kind)
            slots_[index] = other.slots_[index];
    }
}

// Only the slots whose kind matches are cleared; other keys and pictures stay.
void KMRAudioMetadata::removeMetadataOfKind(KMRAudioMetadataKind kind) {
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        if (kFixedKeys[index].kind & kind)
            slots_[index] = foundation::Value();
    }
}

// Pictures are kept; removeAll also clears them.
void KMRAudioMetadata::removeAllMetadata() {
    slots_.fill(foundation::Value());
    otherKeys_.clear();
}

void KMRAudioMetadata::removeAll() {
    removeAllMetadata();
    removeAllAttachedPictures();
}

std::vector<KMRAttachedPicturePtr> KMRAudioMetadata::attachedPicturesOfType(KMRAttachedPictureType type) const {
    std::vector<KMRAttachedPicturePtr> pictures;
    std::copy_if(pictures_.begin(), pictures_.end(), std::back_inserter(pictures),
                 [type](const KMRAttachedPicturePtr &picture) { return picture->pictureType() == type; });
    return pictures;
}

// A picture equal to one already held is dropped, so pictures keep the order in which they were
// first attached.
void KMRAudioMetadata::attachPicture(KMRAttachedPicturePtr picture) {
    NSParameterAssert(picture != nullptr);
    const bool held = std::any_of(pictures_.begin(), pictures_.end(),
                                  [&](const KMRAttachedPicturePtr &other) { return other->isEqual(*picture); });
    if (!held)
        pictures_.push_back(std::move(picture));
}

void KMRAudioMetadata::removeAttachedPicture(const KMRAttachedPicture &picture) {
    // Removes every held picture equal to the given one.
    std::erase_if(pictures_, [&](const KMRAttachedPicturePtr &other) { return other->isEqual(picture); });
}

void KMRAudioMetadata::removeAttachedPicturesOfType(KMRAttachedPictureType type) {
    std::erase_if(pictures_, [type](const KMRAttachedPicturePtr &picture) { return picture->pictureType() == type; });
}

void KMRAudioMetadata::copyAttachedPicturesFrom(const KMRAudioMetadata &other) {
    for (const KMRAttachedPicturePtr &picture : other.pictures_)
        attachPicture(picture);
}

// The hash is a quick filter; a full match of bytes and type decides.
bool KMRAudioMetadata::holdsAttachedPicture(const std::uint8_t *bytes, std::size_t length,
                                            KMRAttachedPictureType type) const {
    const std::size_t hash = KMRAttachedPicture::hashOf(bytes, length, type);
    return std::any_of(pictures_.begin(), pictures_.end(), [&](const KMRAttachedPicturePtr &picture) {
        return picture->hash() == hash && picture->matches(bytes, length, type);
    });
}

foundation::Dictionary KMRAudioMetadata::dictionaryRepresentation() const {
    // Other keys go in first so that a fixed key's slot wins over any entry with the same text.
    foundation::Dictionary dictionary = otherKeys_;
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        if (!slots_[index].isNull())
            dictionary.insert_or_assign(std::string(kFixedKeys[index].text), slots_[index]);
    }
    foundation::Array pictures;
    pictures.reserve(pictures_.size());
    for (const KMRAttachedPicturePtr &picture : pictures_)
        pictures.emplace_back(picture->dictionaryRepresentation());
    // The pictures entry is always present, even as an empty array, and it replaces any entry
    // under that key that came from otherKeys_.
    dictionary.insert_or_assign(KMRAudioMetadataKeyAttachedPictures, std::move(pictures));
    return dictionary;
}

// Every slot is set, and a key the dictionary lacks clears its slot. Entries without a slot are
// not stored, otherKeys_ is not cleared, and pictures are added to those already held.
void KMRAudioMetadata::setFromDictionaryRepresentation(const foundation::Dictionary &dictionary) {
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        const auto found = dictionary.find(kFixedKeys[index].text);
        slots_[index] = found == dictionary.end() ? foundation::Value() : found->second;
    }
    const auto pictures = dictionary.find(KMRAudioMetadataKeyAttachedPictures);
    // A pictures entry that is not an array is ignored, as are elements that are not dictionaries
    // and representations that give no picture.
    if (pictures == dictionary.end() || !pictures->second.asArray())
        return;
    for (const foundation::Value &element : *pictures->second.asArray()) {
        if (const foundation::Dictionary *representation = element.asDictionary()) {
            if (auto picture = KMRAttachedPicture::initWithDictionaryRepresentation(*representation))
                attachPicture(std::move(picture));
        }
    }
}

namespace kmr {

// Booleans count as 0 or 1. A uint64 value that asInt64 did not give becomes INT64_MAX. Reals are
// truncated toward zero, so -2.7 gives -2; NaN gives 0, and values beyond int64's range,
// infinities included, are pinned to its limits. 2^63 itself cannot be held in an int64, so it is
// pinned as well.
std::optional<std::int64_t> metadataInteger(const foundation::Value &value) noexcept {
    if (const auto boolean = value.asBool())
        return *boolean ? 1 : 0;
    if (const auto integer = value.asInt64())
        return integer;
    if (value.type() == foundation::Value::Type::uint64)
        return std::numeric_limits<std::int64_t>::max();
    if (value.type() == foundation::Value::Type::real) {
        const double real = *value.asDouble();
        if (std::isnan(real))
            return 0;
        if (real >= 0x1p63)
            return std::numeric_limits<std::int64_t>::max();
        if (real < -0x1p63)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(real);
    }
    return std::nullopt;
}

std::optional<double> metadataDouble(const foundation::Value &value) noexcept {
    // Booleans count as 1.0 and 0.0, so they compare numerically with numbers.
    if (const auto boolean = value.asBool())
        return *boolean ? 1.0 : 0.0;
    return value.asDouble();
}

std::optional<bool> metadataBoolean(const foundation::Value &value) noexcept {
    if (const auto boolean = value.asBool())
        return boolean;
    // Any nonzero number counts as true, so 0.5 reads as true.
    if (const auto real = value.asDouble())
        return *real != 0;
    return std::nullopt;
}

// When both values are numeric they compare as numbers, so true equals 1.0. Two int64 values
// compare exactly: 2^53 + 1 and 2^53 are the same double but are not equal. Any other pair falls
// back to Value's own equality.
bool metadataValuesEqual(const foundation::Value &a, const foundation::Value &b) {
    const auto x = metadataDouble(a), y = metadataDouble(b);
    if (x && y) {
        // Integers beyond a double's precision compare exactly.
        if (const auto i = a.asInt64(), j = b.asInt64(); i && j)
            return *i == *j;
        return *x == *y;
    }
    return a == b;
}

} // namespace kmr
