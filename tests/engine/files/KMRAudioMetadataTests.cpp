/*
 * Unit tests for the metadata model, the attached-picture class, the audio-properties model and
 * the helper that turns TagLib properties into a dictionary, run under GoogleTest. FullModel fills
 * a model with a string under every shared key, then puts typed values in some of them and adds
 * one key outside the set. KeysOf reduces a model's dictionary form to its key names without the
 * pictures entry, so tests can compare which keys survive copy, remove and round-trip operations.
 * FakeProperties stands in for a TagLib property object so the dictionary helper gets exact
 * millisecond lengths, channel counts, rates and bitrates.
 */
#include "engine/files/KMRAudioMetadata.h"

#include "engine/files/AddAudioPropertiesToDictionary.h"
#include "engine/files/KMRAudioProperties.h"
#include "engine/files/taglib/PreciseLength.h"
#include "tests/engine/files/TagFixtures.h"

#include <gtest/gtest.h>

using foundation::Data;
using foundation::Dictionary;
using foundation::Value;
using tag_fixtures::Picture;

namespace {

// A model with a value under every fixed key and one outside the set.
KMRAudioMetadata FullModel() {
    KMRAudioMetadata model;
    // Every shared key first gets a string, so each one is present; the lines after this loop
    // replace some of them with the value types their setters store.
    for (std::string_view key : KMRAudioMetadata::sharedKeySet())
        model.setObject(std::string("value of ") + std::string(key), key);
    // Drops the string placed under the pictures key, so in these tests pictures only ever enter a
    // model through attachPicture.
    model.removeObjectForKey(KMRAudioMetadataKeyAttachedPictures);
    // Typed setters overwrite strings here: an integer, a false boolean (present, not absent), a
    // negative double and a dictionary of extra fields.
    model.setTrackNumber(7);
    model.setCompilation(false);
    model.setReplayGainTrackGain(-6.5);
    model.setAdditionalMetadata(Dictionary{{"ENCODER", "x"}});
    // "Mood" is outside the shared key set; the round-trip test expects it to be missing from a
    // model rebuilt from the dictionary form.
    model.setObject("outside", "Mood");
    return model;
}

// The dictionary form carries the pictures key even when there are no pictures, so it is erased
// here to let an emptied model yield an empty set.
std::set<std::string> KeysOf(const KMRAudioMetadata &model) {
    std::set<std::string> keys;
    for (const auto &[key, value] : model.dictionaryRepresentation())
        keys.insert(key);
    keys.erase(KMRAudioMetadataKeyAttachedPictures);
    return keys;
}

} // namespace

TEST(KMRAudioMetadataTests, KindsCopyAndRemoveTheirKeysOnly) {
    KMRAudioMetadata model = FullModel();
    KMRAudioMetadata other;
    other.setTitleSortOrder("T");
    other.setGenreSortOrder("G");
    other.setTitle("other title");

    // Copying the sorting kind replaces the model's sort keys with other's, clears the sort keys
    // other lacks, and leaves keys of other kinds alone even though other has a title.
    model.copyMetadataOfKind(KMRAudioMetadataKindSorting, other);
    EXPECT_EQ(model.titleSortOrder(), "T");
    EXPECT_EQ(model.genreSortOrder(), "G");
    EXPECT_EQ(model.artistSortOrder(), std::nullopt); // the other model lacks it
    EXPECT_EQ(model.title(), "value of Title");

    KMRAudioMetadata removed = FullModel();
    // Kinds are bit flags joined with |; the expected set is FullModel's keys minus grouping and
    // the five ReplayGain keys, so any other key removed by mistake shows up as a difference.
    removed.removeMetadataOfKind(KMRAudioMetadataKindGrouping | KMRAudioMetadataKindReplayGain);
    std::set<std::string> expected = KeysOf(FullModel());
    for (const char *key : {KMRAudioMetadataKeyGrouping, KMRAudioMetadataKeyReplayGainReferenceLoudness,
                            KMRAudioMetadataKeyReplayGainTrackGain, KMRAudioMetadataKeyReplayGainTrackPeak,
                            KMRAudioMetadataKeyReplayGainAlbumGain, KMRAudioMetadataKeyReplayGainAlbumPeak})
        expected.erase(key);
    EXPECT_EQ(KeysOf(removed), expected);
}

// removeAllMetadata clears every key but keeps the attached picture, while removeAll clears both;
// the model is rebuilt before the second half so each half starts with one picture.
TEST(KMRAudioMetadataTests, RemovingEverythingKeepsPicturesUnlessAskedToo) {
    KMRAudioMetadata model = FullModel();
    model.attachPicture(Picture(Data{1, 2, 3}));
    model.removeAllMetadata();
    EXPECT_TRUE(KeysOf(model).empty());
    EXPECT_EQ(model.attachedPictures().size(), 1u);
    model = FullModel();
    model.attachPicture(Picture(Data{1, 2, 3}));
    model.removeAll();
    EXPECT_TRUE(KeysOf(model).empty());
    EXPECT_TRUE(model.attachedPictures().empty());
}

TEST(KMRAudioMetadataTests, DictionaryFormRoundTripsTheFixedKeysAndPictures) {
    // Even an empty model's dictionary form is not empty: it holds the pictures key with an empty
    // array.
    EXPECT_EQ(KMRAudioMetadata().dictionaryRepresentation(),
              (Dictionary{{KMRAudioMetadataKeyAttachedPictures, foundation::Array{}}}));

    KMRAudioMetadata model = FullModel();
    model.attachPicture(Picture(Data{1, 2, 3}, 3, "front"));
    model.attachPicture(Picture(Data{4, 5}, 0));
    // Building from the dictionary form keeps shared keys and pictures only, so the copy's keys
    // are the model's minus Mood, each shared value compares equal, and the pictures keep their
    // order and descriptions.
    const KMRAudioMetadata copy(model.dictionaryRepresentation());
    std::set<std::string> expected = KeysOf(model);
    expected.erase("Mood"); // outside the fixed set
    EXPECT_EQ(KeysOf(copy), expected);
    for (std::string_view key : KMRAudioMetadata::sharedKeySet())
        EXPECT_EQ(copy.objectForKey(key), model.objectForKey(key)) << key;
    ASSERT_EQ(copy.attachedPictures().size(), 2u);
    EXPECT_EQ(copy.attachedPictures()[0]->pictureDescription(), "front");
    EXPECT_TRUE(copy.attachedPictures()[1]->isEqual(*model.attachedPictures()[1]));

    // Only "Title" in the dictionary: every other fixed key goes, the pictures held stay.
    model.setFromDictionaryRepresentation(Dictionary{{KMRAudioMetadataKeyTitle, "T"}, {"Mood", "m"}});
    // The expected set holds only Title and Mood, so every other shared key FullModel filled was
    // cleared, while the two pictures already held are left in place.
    EXPECT_EQ(KeysOf(model), (std::set<std::string>{KMRAudioMetadataKeyTitle, "Mood"}));
    EXPECT_EQ(model.attachedPictures().size(), 2u);
}

TEST(KMRAudioMetadataTests, TypedAccessorsStoreNumbersAndRemoveWithNothing) {
    KMRAudioMetadata model;
    EXPECT_EQ(model.isCompilation(), std::nullopt);
    // A false compilation flag is stored as a Value, not treated as absent; only nullopt removes
    // the key.
    model.setCompilation(false);
    EXPECT_EQ(model.objectForKey(KMRAudioMetadataKeyCompilation), Value(false));
    model.setCompilation(std::nullopt);
    EXPECT_EQ(model.objectForKey(KMRAudioMetadataKeyCompilation), std::nullopt);

    model.setTrackNumber(7);
    // Integer setters store an int64 Value.
    EXPECT_EQ(model.objectForKey(KMRAudioMetadataKeyTrackNumber), Value(std::int64_t{7}));
    // Numbers of another kind still read: a model keeps what it is given.
    model.setObjectForKeyedSubscript(Value(3.0), KMRAudioMetadataKeyDiscNumber);
    EXPECT_EQ(model.discNumber(), 3);
    // Assigning nullopt through the subscript removes the key, as the typed setters do.
    model.setObjectForKeyedSubscript(std::nullopt, KMRAudioMetadataKeyTrackNumber);
    EXPECT_EQ(model.trackNumber(), std::nullopt);
}

TEST(KMRAudioMetadataTests, PicturesAreASetInAttachmentOrder) {
    KMRAudioMetadata model;
    model.attachPicture(Picture(Data{1, 2, 3}, 3, "one"));
    // Same bytes and type 3 as the first picture, so this one is dropped and the first description
    // stays; the same bytes with type 4 count as new, leaving three pictures in attachment order.
    model.attachPicture(Picture(Data{1, 2, 3}, 3, "same picture, another description"));
    model.attachPicture(Picture(Data{9}, 0));
    model.attachPicture(Picture(Data{1, 2, 3}, 4));
    ASSERT_EQ(model.attachedPictures().size(), 3u);
    EXPECT_EQ(model.attachedPictures()[0]->pictureDescription(), "one");
    EXPECT_EQ(model.attachedPictures()[1]->pictureType(), 0u);
    EXPECT_EQ(model.attachedPicturesOfType(3).size(), 1u);
    // The same three bytes are held with type 4 but not with type 0, so the lookup matches on type
    // as well as bytes.
    EXPECT_TRUE(model.holdsAttachedPicture(Data{1, 2, 3}.bytes(), 3, 4));
    EXPECT_FALSE(model.holdsAttachedPicture(Data{1, 2, 3}.bytes(), 3, 0));

    // The snapshot keeps its size of 3 after the removals below, so attachedPictures returns a
    // container separate from the model's.
    const auto snapshot = model.attachedPictures();
    model.removeAttachedPicturesOfType(3);
    // Removal goes by equality: a picture of {9} built with the default type matches the attached
    // {9} of type 0, so only the type 4 picture remains.
    model.removeAttachedPicture(KMRAttachedPicture(Data{9}));
    EXPECT_EQ(snapshot.size(), 3u);
    ASSERT_EQ(model.attachedPictures().size(), 1u);
    EXPECT_EQ(model.attachedPictures()[0]->pictureType(), 4u);
}

TEST(KMRAttachedPictureTests, EqualityIsBytesAndTypeAcrossDescriptionsAndSubclasses) {
    struct Thumbnailed : KMRAttachedPicture {
        using KMRAttachedPicture::KMRAttachedPicture;
        Dictionary dictionaryRepresentation() const override {
            Dictionary dictionary = KMRAttachedPicture::dictionaryRepresentation();
            dictionary.emplace("Thumbnail", Data{0});
            return dictionary;
        }
    };
    const KMRAttachedPicture a(Data{1, 2}, 3, "a");
    const Thumbnailed b(Data{1, 2}, 3, "b");
    // Equality and hash look only at image bytes and type, so a subclass with another description
    // and an extra dictionary entry equals the base picture, while another type does not.
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a.isEqual(KMRAttachedPicture(Data{1, 2}, 4)));
    // The override adds Thumbnail to the base form's entries, four in all for a picture with a
    // description.
    EXPECT_EQ(b.dictionaryRepresentation().size(), 4u);

    Data bytes{7};
    // The picture keeps its own copy of the bytes: changing the source afterwards leaves imageData
    // at {7}.
    const KMRAttachedPicture copied(bytes);
    bytes[0] = 8;
    EXPECT_EQ(copied.imageData(), Data{7});

    // From a dictionary only Image Data is needed; the type defaults to 0 and is written back out,
    // and a dictionary without image data yields nullptr.
    const auto fromDictionary = KMRAttachedPicture::initWithDictionaryRepresentation({{"Image Data", Data{5}}});
    ASSERT_NE(fromDictionary, nullptr);
    EXPECT_EQ(fromDictionary->pictureType(), 0u);
    EXPECT_EQ(fromDictionary->dictionaryRepresentation(), (Dictionary{{"Image Data", Data{5}}, {"Type", 0u}}));
    EXPECT_EQ(KMRAttachedPicture::initWithDictionaryRepresentation({{"Type", 3}}), nullptr);
}

namespace {

// TagLib properties of our own, with a length in milliseconds that only PreciseLength tells.
class FakeProperties : public TagLib::AudioProperties, public kmr::tl::PreciseLength {
public:
    FakeProperties(int milliseconds, int channels, int sampleRate, int bitrate)
        : TagLib::AudioProperties(Average), milliseconds_(milliseconds), channels_(channels), sampleRate_(sampleRate),
          bitrate_(bitrate) {}
    // Whole seconds by integer division: 1 ms reports 0 and 1999 ms reports 1, so only
    // lengthInMilliseconds carries the exact length.
    int length() const override { return milliseconds_ / 1000; }
    int lengthInMilliseconds() const override { return milliseconds_; }
    int bitrate() const override { return bitrate_; }
    int sampleRate() const override { return sampleRate_; }
    int channels() const override { return channels_; }

private:
    int milliseconds_, channels_, sampleRate_, bitrate_;
};

} // namespace

TEST(KMRAudioPropertiesTests, TagLibValuesOfZeroAddNothing) {
    // A zero length and zero bitrate add no keys, and the bitrate of 320 already present is kept
    // rather than overwritten; the nonzero channel count and sample rate are added.
    Dictionary dictionary{{KMRAudioPropertiesKeyBitrate, 320}};
    const FakeProperties silent(0, 2, 44100, 0);
    kmr::addAudioPropertiesToDictionary(&silent, &dictionary);
    EXPECT_EQ(dictionary, (Dictionary{{KMRAudioPropertiesKeyChannelCount, 2},
                                      {KMRAudioPropertiesKeySampleRate, 44100},
                                      {KMRAudioPropertiesKeyBitrate, 320}}));

    Dictionary precise;
    // With 1 ms the seconds-based length is 0, yet the duration comes out as 0.001 s, which only
    // the millisecond length can give.
    const FakeProperties short_(1, 1, 8000, 64);
    kmr::addAudioPropertiesToDictionary(&short_, &precise);
    EXPECT_EQ(precise.at(KMRAudioPropertiesKeyDuration), Value(0.001));
    EXPECT_EQ(precise.at(KMRAudioPropertiesKeyBitrate), Value(64));
}

TEST(KMRAudioPropertiesTests, KeepsTheSevenKeysAndReadsThemTyped) {
    // Only the fixed keys survive construction, so Codec is dropped and four of the five entries
    // remain; the getters convert, giving an unsigned channel count, a double rate and a 2^40
    // frame length intact as int64.
    const KMRAudioProperties properties(Dictionary{{KMRAudioPropertiesKeyFormatName, "FLAC"},
                                                   {KMRAudioPropertiesKeyFrameLength, std::int64_t{1} << 40},
                                                   {KMRAudioPropertiesKeyChannelCount, 2},
                                                   {KMRAudioPropertiesKeySampleRate, 96000},
                                                   {"Codec", "x"}});
    EXPECT_EQ(properties.dictionaryRepresentation().size(), 4u);
    EXPECT_EQ(properties.objectForKey("Codec"), std::nullopt);
    EXPECT_EQ(properties.formatName(), "FLAC");
    EXPECT_EQ(properties.frameLength(), std::int64_t{1} << 40);
    EXPECT_EQ(properties.channelCount(), 2u);
    EXPECT_EQ(properties.sampleRate(), 96000.0);
    EXPECT_EQ(properties.duration(), std::nullopt);
    EXPECT_EQ(KMRAudioProperties().dictionaryRepresentation().size(), 0u);
}

TEST(KMRAudioMetadataTests, ValuesCompareNumbersByValue) {
    // Numbers compare by value across int, float and double: -6.5 is exact in float so it matches,
    // -6.47 is not so the float and double differ; a number never equals a string or an empty
    // Value, and two empty Values are equal.
    EXPECT_TRUE(kmr::metadataValuesEqual(Value(), Value()));
    EXPECT_TRUE(kmr::metadataValuesEqual(Value(3), Value(3.0)));
    EXPECT_TRUE(kmr::metadataValuesEqual(Value(-6.5f), Value(-6.5)));
    EXPECT_FALSE(kmr::metadataValuesEqual(Value(-6.47f), Value(-6.47)));
    EXPECT_FALSE(kmr::metadataValuesEqual(Value(3), Value()));
    EXPECT_FALSE(kmr::metadataValuesEqual(Value("3"), Value(3)));
    EXPECT_TRUE(kmr::metadataValuesEqual(Value("A"), Value("A")));
}
