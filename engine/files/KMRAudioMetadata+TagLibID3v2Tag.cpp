/*
 * Maps between the model and an ID3v2 tag. The reader first takes the generic fields through
 * addMetadataFromTagLibTag, then reads specific frames: dates, credits, BPM, rating, track and
 * disc pairs, lyrics, compilation, ISRC, TXXX MusicBrainz and ReplayGain values with RVA2 as a
 * fallback, sort frames and APIC pictures. The writer first reads the tag into a scratch model and
 * rewrites only the frames whose keys differ from the model, so frames of unchanged keys stay
 * exactly as they are. Pictures are matched by their content and type. New frames are allocated
 * with new and handed to the tag through addFrame.
 */
#include "engine/files/KMRAudioMetadata+TagLibID3v2Tag.h"

#include "engine/files/KMRAudioMetadata+TagLibTag.h"
#include "engine/files/TagText.h"
#include "platform/foundation/Assertion.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/popularimeterframe.h>
#include <taglib/relativevolumeframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <algorithm>
#include <array>

using namespace kmr::tags;

namespace {

// TXXX descriptions of the two MusicBrainz ids, matched exactly and case-sensitively when read and
// when removed.
constexpr char kMusicBrainzAlbumId[] = "MusicBrainz Album Id";
constexpr char kMusicBrainzTrackId[] = "MusicBrainz Track Id";

// The ReplayGain TXXX descriptions, upper-case form first.
struct ReplayGainFrame {
    // Both spellings are read, upper preferred; the writer removes both and writes only the upper
    // one.
    const char *upper;
    const char *lower;
    // The model key the value is stored under.
    const char *key;
    // The identification of the gain's RVA2 frame; none for a peak.
    const char *relativeVolume;
};
// The reader finds the entry at index i in userText slots 2+2i (upper) and 3+2i (lower), so this
// order must match the description list built in addMetadataFromTagLibID3v2Tag.
constexpr std::array<ReplayGainFrame, 4> kReplayGainFrames = {{
    {"REPLAYGAIN_TRACK_GAIN", "replaygain_track_gain", KMRAudioMetadataKeyReplayGainTrackGain, "track"},
    {"REPLAYGAIN_TRACK_PEAK", "replaygain_track_peak", KMRAudioMetadataKeyReplayGainTrackPeak, nullptr},
    {"REPLAYGAIN_ALBUM_GAIN", "replaygain_album_gain", KMRAudioMetadataKeyReplayGainAlbumGain, "album"},
    {"REPLAYGAIN_ALBUM_PEAK", "replaygain_album_peak", KMRAudioMetadataKeyReplayGainAlbumPeak, nullptr},
}};

// Text frames that map one-to-one: the frame's text into the key, the key's text into one frame.
struct TextFrame {
    const char *id;
    const char *key;
    // The encoding given to a frame this file creates; frames read from the file keep their own.
    TagLib::String::Type encoding;
};
constexpr TextFrame kComposer{"TCOM", KMRAudioMetadataKeyComposer, TagLib::String::Latin1};
constexpr TextFrame kAlbumArtist{"TPE2", KMRAudioMetadataKeyAlbumArtist, TagLib::String::Latin1};
constexpr TextFrame kISRC{"TSRC", KMRAudioMetadataKeyISRC, TagLib::String::Latin1};
// Read after the MusicBrainz ids and written through replaceText, so each key is replaced only
// when it changed.
constexpr std::array<TextFrame, 6> kSortingFrames = {{
    {"TSOT", KMRAudioMetadataKeyTitleSortOrder, TagLib::String::UTF8},
    {"TSOA", KMRAudioMetadataKeyAlbumTitleSortOrder, TagLib::String::UTF8},
    {"TSOP", KMRAudioMetadataKeyArtistSortOrder, TagLib::String::UTF8},
    {"TSO2", KMRAudioMetadataKeyAlbumArtistSortOrder, TagLib::String::UTF8},
    {"TSOC", KMRAudioMetadataKeyComposerSortOrder, TagLib::String::UTF8},
    {"TIT1", KMRAudioMetadataKeyGrouping, TagLib::String::UTF8},
}};

// The frames of one id, in tag order; empty when there are none. A copy (it shares the tag's list
// until either changes), so that removing frames while going through them is safe and no list is
// shared between the threads that write files at once.
TagLib::ID3v2::FrameList framesOf(const TagLib::ID3v2::Tag &tag, const char *id) {
    const TagLib::ID3v2::FrameListMap &frames = tag.frameListMap();
    // The id must have four characters, because the key takes exactly four bytes of it.
    const auto found = frames.find(TagLib::ByteVector(id, 4));
    return found == frames.end() ? TagLib::ID3v2::FrameList() : found->second;
}

// The text of the first frame of the id.
std::optional<std::string> firstText(const TagLib::ID3v2::Tag &tag, const char *id) {
    // Only the first frame of the id counts; any later frames of the same id are ignored when
    // reading.
    const TagLib::ID3v2::FrameList frames = framesOf(tag, id);
    if (frames.isEmpty())
        return std::nullopt;
    return toUTF8(frames.front()->toString());
}

// The first TXXX frame of each wanted description, found in one pass.
template <std::size_t N>
std::array<const TagLib::ID3v2::UserTextIdentificationFrame *, N>
userTextFrames(const TagLib::ID3v2::Tag &tag, const std::array<const char *, N> &descriptions) {
    // Slots start null; a slot stays null when no frame has its description.
    std::array<const TagLib::ID3v2::UserTextIdentificationFrame *, N> found{};
    for (const TagLib::ID3v2::Frame *frame : framesOf(tag, "TXXX")) {
        const auto *userText = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
        if (!userText)
            continue;
        const TagLib::String description = userText->description();
        for (std::size_t index = 0; index < N; ++index) {
            // The first frame with a description wins its slot, and later duplicates are ignored;
            // the match is exact, so each spelling needs its own slot.
            if (!found[index] && description == descriptions[index])
                found[index] = userText;
        }
    }
    return found;
}

std::string lastField(const TagLib::ID3v2::UserTextIdentificationFrame &frame) {
    const TagLib::StringList fields = frame.fieldList();
    // With several values the final one is taken; a frame without fields gives an empty string.
    return fields.isEmpty() ? std::string() : toUTF8(fields.back());
}

void readNumberPair(KMRAudioMetadata &self, const TagLib::ID3v2::Tag &tag, const char *id, const char *numberKey,
                    const char *totalKey) {
    const std::optional<std::string> text = firstText(tag, id);
    if (!text)
        return;
    // Each part goes through wholeInteger; a part it rejects leaves its key unset, so a total can
    // be set without a number.
    const NumberPair pair =
        numberPair(*text, [](std::string_view part) -> std::optional<std::int64_t> { return wholeInteger(part); });
    if (pair.number)
        self.setObject(*pair.number, numberKey);
    if (pair.total)
        self.setObject(*pair.total, totalKey);
}

// The adjustment of an RVA2 frame's master volume, or of its channel of lowest type.
std::optional<float> relativeVolumeAdjustment(const TagLib::ID3v2::RelativeVolumeFrame &frame) {
    const TagLib::List<TagLib::ID3v2::RelativeVolumeFrame::ChannelType> channels = frame.channels();
    if (channels.isEmpty())
        return std::nullopt;
    auto channel = channels.front();
    // The whole list is scanned so that MasterVolume is used wherever it appears; without it the
    // first channel listed stays.
    for (const auto type : channels) {
        if (type == TagLib::ID3v2::RelativeVolumeFrame::MasterVolume)
            channel = type;
    }
    return frame.volumeAdjustment(channel);
}

} // namespace

void addMetadataFromTagLibID3v2Tag(KMRAudioMetadata &self, const TagLib::ID3v2::Tag *tag) {
    NSParameterAssert(tag != nullptr);
    // The generic fields come first; the frames read below add to them or replace them.
    addMetadataFromTagLibTag(self, tag);

    if (auto text = firstText(*tag, "TDRC"))
        self.setReleaseDate(std::move(text));
    for (const TextFrame &frame : {kComposer, kAlbumArtist}) {
        if (auto text = firstText(*tag, frame.id))
            self.setObject(std::move(*text), frame.key);
    }
    // Text that wholeInteger rejects leaves BPM unset.
    if (const auto text = firstText(*tag, "TBPM")) {
        if (const auto bpm = wholeInteger(*text))
            self.setBpm(*bpm);
    }
    // Only the first POPM frame is read; its rating is stored without scaling.
    if (const TagLib::ID3v2::FrameList frames = framesOf(*tag, "POPM"); !frames.isEmpty()) {
        if (const auto *popularimeter = dynamic_cast<const TagLib::ID3v2::PopularimeterFrame *>(frames.front()))
            self.setRating(popularimeter->rating());
    }
    readNumberPair(self, *tag, "TRCK", KMRAudioMetadataKeyTrackNumber, KMRAudioMetadataKeyTrackTotal);
    readNumberPair(self, *tag, "TPOS", KMRAudioMetadataKeyDiscNumber, KMRAudioMetadataKeyDiscTotal);
    if (auto text = firstText(*tag, "USLT"))
        self.setLyrics(std::move(text));
    // Any text except exactly "0" counts as a compilation, so "1" and "yes" both give true.
    if (const auto text = firstText(*tag, "TCMP"))
        self.setCompilation(*text != "0");
    if (auto text = firstText(*tag, kISRC.id))
        self.setIsrc(std::move(text));

    // Slot 0 is the album id and slot 1 the track id; then each ReplayGain entry has an upper and
    // a lower slot, so the track peak is at slots 4 and 5.
    const auto userText = userTextFrames<10>(
        *tag, {kMusicBrainzAlbumId, kMusicBrainzTrackId, kReplayGainFrames[0].upper, kReplayGainFrames[0].lower,
               kReplayGainFrames[1].upper, kReplayGainFrames[1].lower, kReplayGainFrames[2].upper,
               kReplayGainFrames[2].lower, kReplayGainFrames[3].upper, kReplayGainFrames[3].lower});
    if (userText[0])
        self.setMusicBrainzReleaseID(lastField(*userText[0]));
    if (userText[1])
        self.setMusicBrainzRecordingID(lastField(*userText[1]));

    for (const TextFrame &frame : kSortingFrames) {
        if (auto text = firstText(*tag, frame.id))
            self.setObject(std::move(*text), frame.key);
    }

    bool foundGain = false;
    for (std::size_t index = 0; index < kReplayGainFrames.size(); ++index) {
        // Prefers the upper spelling; the album gain (index 2) tries slot 6, then slot 7.
        const auto *frame = userText[2 + 2 * index] ? userText[2 + 2 * index] : userText[3 + 2 * index];
        if (!frame)
            continue;
        // Text that leadingDecimal cannot read is stored as 0.0 instead of being skipped.
        self.setObject(leadingDecimal(lastField(*frame)).value_or(0.0), kReplayGainFrames[index].key);
        if (kReplayGainFrames[index].relativeVolume) {
            // Only a gain entry sets the reference loudness and blocks the RVA2 fallback; peaks
            // alone do not.
            self.setReplayGainReferenceLoudness(89.0);
            foundGain = true;
        }
    }
    // RVA2 frames speak only when no TXXX gain does.
    if (!foundGain) {
        // Every RVA2 frame is visited, so a later frame with the same identification overwrites an
        // earlier one.
        for (const TagLib::ID3v2::Frame *frame : framesOf(*tag, "RVA2")) {
            const auto *relativeVolume = dynamic_cast<const TagLib::ID3v2::RelativeVolumeFrame *>(frame);
            if (!relativeVolume)
                continue;
            const std::optional<float> adjustment = relativeVolumeAdjustment(*relativeVolume);
            // A zero adjustment is treated as no value and is skipped.
            if (!adjustment || *adjustment == 0)
                continue;
            // Only the identification "album" maps to the album gain; any other identification
            // becomes the track gain.
            const bool album = relativeVolume->identification() == "album";
            self.setObject(*adjustment,
                           album ? KMRAudioMetadataKeyReplayGainAlbumGain : KMRAudioMetadataKeyReplayGainTrackGain);
        }
    }

    // Every APIC frame becomes a picture, in tag order; the ID3v2 picture type number is taken
    // directly as the model's type.
    for (const TagLib::ID3v2::Frame *frame : framesOf(*tag, "APIC")) {
        const auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame);
        if (!picture)
            continue;
        const TagLib::String description = picture->description();
        self.attachPicture(std::make_shared<KMRAttachedPicture>(
            toData(picture->picture()), static_cast<KMRAttachedPictureType>(picture->type()),
            description.isEmpty() ? std::nullopt : std::optional<std::string>(toUTF8(description))));
    }
}

namespace kmr {

namespace {

void addTextFrame(TagLib::ID3v2::Tag &tag, const char *id, const std::string &text, TagLib::String::Type encoding) {
    // Ownership of the frame passes to the tag on addFrame.
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id, 4), encoding);
    tag.addFrame(frame);
    frame->setText(utf8(text));
}

// Replaces every frame of the id by one holding the text, or by none without a text.
void replaceTextFrames(TagLib::ID3v2::Tag &tag, const char *id, const std::optional<std::string> &text,
                       TagLib::String::Type encoding) {
    // Removes every frame of the id, whatever its encoding or text, before the new one is added.
    tag.removeFrames(TagLib::ByteVector(id, 4));
    if (text)
        addTextFrame(tag, id, *text, encoding);
}

std::optional<std::string> textOf(const KMRAudioMetadata &metadata, const char *key) {
    const foundation::Value value = valueOf(metadata, key);
    // Only a string value yields text; a value of another kind yields nothing, so
    // replaceTextFrames removes the frame.
    if (const std::string *text = value.asString())
        return *text;
    return std::nullopt;
}

// Removes every TXXX frame whose description is one of these.
void removeUserTextFrames(TagLib::ID3v2::Tag &tag, std::initializer_list<const char *> descriptions) {
    // Goes through a copy, because removeFrame changes the tag's own list.
    const TagLib::ID3v2::FrameList frames = framesOf(tag, "TXXX");
    for (TagLib::ID3v2::Frame *frame : frames) {
        const auto *userText = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
        if (!userText)
            continue;
        const TagLib::String description = userText->description();
        // The description must equal one of the given texts exactly, including letter case.
        if (std::any_of(descriptions.begin(), descriptions.end(),
                        [&](const char *wanted) { return description == wanted; }))
            tag.removeFrame(frame);
    }
}

void addUserTextFrame(TagLib::ID3v2::Tag &tag, const char *description, const std::string &text) {
    // New TXXX frames get Latin-1 encoding and a Latin-1 description; the value is set from UTF-8
    // text.
    auto *frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
    tag.addFrame(frame);
    frame->setDescription(latin1(description));
    frame->setText(utf8(text));
}

void writeReplayGain(const KMRAudioMetadata &metadata, TagLib::ID3v2::Tag &tag) {
    // Clears both spellings of all four values and every RVA2 frame first, so a value missing from
    // the model ends up with no frame.
    for (const ReplayGainFrame &frame : kReplayGainFrames)
        removeUserTextFrames(tag, {frame.upper, frame.lower});
    tag.removeFrames("RVA2");
    for (const ReplayGainFrame &frame : kReplayGainFrames) {
        const std::optional<double> value = metadataDouble(valueOf(metadata, frame.key));
        if (!value)
            continue;
        // Always writes the upper spelling; gains use the signed gain format and peaks the peak
        // format.
        addUserTextFrame(tag, frame.upper,
                         formatDecimal(*value, frame.relativeVolume ? DecimalFormat::signedGain : DecimalFormat::peak));
        if (!frame.relativeVolume)
            continue;
        // The adjustment field holds -64 dB to just under +64 dB in steps of 1/512 dB.
        const float adjustment = std::clamp(static_cast<float>(*value), -64.0f, 32767.0f / 512.0f);
        // A 70 dB gain is stored as 32767/512 = 63.998046875, and -80 dB is stored as -64.
        auto *relativeVolume = new TagLib::ID3v2::RelativeVolumeFrame();
        // The identification "track" or "album" is the one the reader maps back to the track or
        // album gain.
        relativeVolume->setIdentification(frame.relativeVolume);
        relativeVolume->setVolumeAdjustment(adjustment, TagLib::ID3v2::RelativeVolumeFrame::MasterVolume);
        tag.addFrame(relativeVolume);
    }
}

// A changed rating goes into the first popularimeter frame, keeping its owner and play counter;
// without a rating every POPM frame goes.
void writeRating(const KMRAudioMetadata &metadata, TagLib::ID3v2::Tag &tag) {
    const std::optional<std::int64_t> rating = metadata.rating();
    if (!rating) {
        tag.removeFrames("POPM");
        return;
    }
    // The rating is clamped to the POPM byte range: 300 becomes 255 and -5 becomes 0.
    const int value = static_cast<int>(std::clamp<std::int64_t>(*rating, 0, 255));
    for (TagLib::ID3v2::Frame *frame : framesOf(tag, "POPM")) {
        if (auto *popularimeter = dynamic_cast<TagLib::ID3v2::PopularimeterFrame *>(frame)) {
            // Only the first popularimeter frame gets the rating; any others keep theirs.
            popularimeter->setRating(value);
            return;
        }
    }
    // A new frame is added only when no POPM frame exists, with its play counter set to zero.
    auto *popularimeter = new TagLib::ID3v2::PopularimeterFrame();
    popularimeter->setRating(value);
    popularimeter->setCounter(0);
    tag.addFrame(popularimeter);
}

void writePictures(const KMRAudioMetadata &metadata, TagLib::ID3v2::Tag &tag, bool setAlbumArt) {
    if (!setAlbumArt) {
        // Without album art every APIC frame goes, including those the model still holds.
        tag.removeFrames("APIC");
        return;
    }
    const TagLib::ID3v2::FrameList frames = framesOf(tag, "APIC");
    std::vector<const TagLib::ID3v2::AttachedPictureFrame *> kept;
    for (TagLib::ID3v2::Frame *frame : frames) {
        const auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame);
        if (picture) {
            const TagLib::ByteVector bytes = picture->picture();
            // A frame stays only when the model holds its exact image with the same type; any
            // other frame is removed, including APIC frames that are not AttachedPictureFrame
            // objects.
            if (metadata.holdsAttachedPicture(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(),
                                              static_cast<KMRAttachedPictureType>(picture->type()))) {
                kept.push_back(picture);
                continue;
            }
        }
        tag.removeFrame(frame);
    }
    for (const KMRAttachedPicturePtr &picture : metadata.attachedPictures()) {
        // A model picture already matched by a kept frame is not added again, which avoids
        // duplicates when nothing changed.
        const bool inTag = std::any_of(kept.begin(), kept.end(), [&](const auto *frame) {
            const TagLib::ByteVector bytes = frame->picture();
            return picture->matches(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(),
                                    static_cast<KMRAttachedPictureType>(frame->type()));
        });
        if (inTag)
            continue;
        const ImageInfo image = imageInfo(picture->imageData());
        // A picture whose data imageInfo cannot open is skipped and not written.
        if (!image.opens)
            continue;
        auto *frame = new TagLib::ID3v2::AttachedPictureFrame();
        // The MIME type is set only when imageInfo detects one.
        if (image.mimeType)
            frame->setMimeType(latin1(*image.mimeType));
        frame->setPicture(toByteVector(picture->imageData()));
        frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(picture->pictureType()));
        if (picture->pictureDescription())
            frame->setDescription(utf8(*picture->pictureDescription()));
        tag.addFrame(frame);
    }
}

} // namespace

// Works in place on the caller's tag; frames of keys that did not change, and frames unknown to
// this mapping, stay untouched.
void setID3v2TagFromMetadata(const KMRAudioMetadata *metadata, TagLib::ID3v2::Tag *tag, bool setAlbumArt) {
    NSAssert(metadata != nullptr, "metadata != nil");
    NSAssert(tag != nullptr, "tag != nullptr");
    const KMRAudioMetadata &model = *metadata;
    KMRAudioMetadata reading;
    // The scratch model uses the same reader, so a key counts as changed only when the reader
    // would read it back differently from the model.
    addMetadataFromTagLibID3v2Tag(reading, tag);
    auto changed = [&](const char *key) { return !same(reading, model, key); };
    auto replaceText = [&](const TextFrame &frame) {
        if (changed(frame.key))
            replaceTextFrames(*tag, frame.id, textOf(model, frame.key), frame.encoding);
    };

    // The generic setters receive an empty string for a missing value; the frames they create take
    // the factory's default encoding, which is set once when the registry is made.
    if (changed(KMRAudioMetadataKeyAlbumTitle))
        tag->setAlbum(utf8(model.albumTitle().value_or("")));
    if (changed(KMRAudioMetadataKeyArtist))
        tag->setArtist(utf8(model.artist().value_or("")));
    replaceText(kComposer);
    if (changed(KMRAudioMetadataKeyGenre))
        tag->setGenre(utf8(model.genre().value_or("")));
    // The release date is written as it stands, whatever its form ("2004", "2004-05-03"): the
    // reader takes any TDRC text.
    replaceText({"TDRC", KMRAudioMetadataKeyReleaseDate, TagLib::String::Latin1});
    if (changed(KMRAudioMetadataKeyComment))
        tag->setComment(utf8(model.comment().value_or("")));
    replaceText(kAlbumArtist);
    if (changed(KMRAudioMetadataKeyTitle))
        tag->setTitle(utf8(model.title().value_or("")));
    if (changed(KMRAudioMetadataKeyBPM)) {
        // decimalText gives the BPM text; when it yields nothing, every TBPM frame is removed.
        const foundation::Value bpm = valueOf(model, KMRAudioMetadataKeyBPM);
        replaceTextFrames(*tag, "TBPM", decimalText(bpm), TagLib::String::Latin1);
    }
    // Runs only on a change, so an existing POPM frame keeps its owner and counter when the rating
    // did not change.
    if (changed(KMRAudioMetadataKeyRating))
        writeRating(model, *tag);
    // Number and total are compared as a pair; when either changed, TRCK is rewritten from both.
    if (!same(reading, model, KMRAudioMetadataKeyTrackNumber, KMRAudioMetadataKeyTrackTotal))
        replaceTextFrames(*tag, "TRCK",
                          numberPairText(model.objectForKey(KMRAudioMetadataKeyTrackNumber),
                                         model.objectForKey(KMRAudioMetadataKeyTrackTotal)),
                          TagLib::String::Latin1);
    // Written as "1" or "0"; with no value in the model every TCMP frame is removed.
    if (changed(KMRAudioMetadataKeyCompilation)) {
        const std::optional<bool> compilation = model.isCompilation();
        replaceTextFrames(*tag, "TCMP",
                          compilation ? std::optional<std::string>(*compilation ? "1" : "0") : std::nullopt,
                          TagLib::String::Latin1);
    }
    if (!same(reading, model, KMRAudioMetadataKeyDiscNumber, KMRAudioMetadataKeyDiscTotal))
        replaceTextFrames(*tag, "TPOS",
                          numberPairText(model.objectForKey(KMRAudioMetadataKeyDiscNumber),
                                         model.objectForKey(KMRAudioMetadataKeyDiscTotal)),
                          TagLib::String::Latin1);
    if (changed(KMRAudioMetadataKeyLyrics)) {
        // Removes every USLT frame, whatever its language or description, before writing one new
        // UTF-8 frame.
        tag->removeFrames("USLT");
        if (const auto lyrics = model.lyrics()) {
            auto *frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
            tag->addFrame(frame);
            frame->setText(utf8(*lyrics));
        }
    }
    replaceText(kISRC);
    for (const auto &[description, key] : {std::pair{kMusicBrainzAlbumId, KMRAudioMetadataKeyMusicBrainzReleaseID},
                                           std::pair{kMusicBrainzTrackId, KMRAudioMetadataKeyMusicBrainzRecordingID}}) {
        // An unchanged id keeps its TXXX frame; a changed id has its old frames removed and one
        // new frame written when the model has text.
        if (!changed(key))
            continue;
        removeUserTextFrames(*tag, {description});
        if (const auto text = textOf(model, key))
            addUserTextFrame(*tag, description, *text);
    }
    // Each sort or grouping frame is replaced only when its own key changed.
    for (const TextFrame &frame : kSortingFrames)
        replaceText(frame);
    // The four values travel together: the TXXX frames of either spelling and the RVA2 frames stay
    // unless one of them changed.
    const bool replayGainChanged =
        !same(reading, model, KMRAudioMetadataKeyReplayGainTrackGain, KMRAudioMetadataKeyReplayGainTrackPeak) ||
        !same(reading, model, KMRAudioMetadataKeyReplayGainAlbumGain, KMRAudioMetadataKeyReplayGainAlbumPeak);
    // A change to any of the four values rewrites all of them, together with the RVA2 frames.
    if (replayGainChanged)
        writeReplayGain(model, *tag);
    // Pictures are reconciled on every write, whatever changed, since frames the model still holds
    // are kept as they are.
    writePictures(model, *tag, setAlbumArt);
}

} // namespace kmr
