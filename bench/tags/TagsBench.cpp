// The tag mappings against TagLib's own property interface, side by side in one run: a 40-frame
// ID3v2 tag and a 30-field Xiph comment are read into the model, given a new title, written back and
// rendered; the reference reads the same tag through properties(), changes "TITLE", writes it with
// setProperties() and renders. Each sample times a batch of round trips of both sides, alternating
// which runs first, and the benchmark reports ratio = our time / TagLib's time, the median over the
// samples (target: at most 2). Times are the thread's CPU time.

#include "engine/files/KMRAudioFile.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v2Tag.h"
#include "engine/files/KMRAudioMetadata+TagLibXiphComment.h"

#include <taglib/commentsframe.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Batch size of both sides in each sample; the reported iteration time is the batch's time divided
// by it, so changing it lengthens the batches without changing the per-round-trip unit.
constexpr int kRoundTripsPerSample = 200;

// Reads the calling thread's CPU clock as seconds; only differences are used, so its origin does
// not matter, and time spent blocked or on other threads is not counted.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Taken by value, so sorting leaves the caller's vector alone; an even count averages the middle
// two, e.g. {0.8, 1.0, 1.2, 2.0} gives 1.1. The vector must not be empty, which holds because each
// benchmark runs 60 iterations.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs a batch of each side's round trips per iteration, ours first on even iterations; the
// iteration time is ours per round trip, the ratio the median of the iterations' ratios.
template <typename Ours, typename Reference>
void compare(benchmark::State &state, Ours ours, Reference reference) {
    // Times one batch of round trips of one side, passing the round index so that both sides set
    // the same sequence of titles; returns the batch's CPU seconds.
    auto batch = [](auto &roundTrip) {
        const double start = threadSeconds();
        for (int round = 0; round < kRoundTripsPerSample; ++round)
            roundTrip(round);
        return threadSeconds() - start;
    };
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double oursElapsed, referenceElapsed;
        // Alternating which side runs first spreads any effect of going first or second over both
        // sides equally: with 60 iterations each side leads in 30.
        if (oursFirst) {
            oursElapsed = batch(ours);
            referenceElapsed = batch(reference);
        } else {
            referenceElapsed = batch(reference);
            oursElapsed = batch(ours);
        }
        oursFirst = !oursFirst;
        // One ratio per sample, e.g. ours 3.0 ms against TagLib's 2.0 ms for a batch gives 1.5.
        ratios.push_back(oursElapsed / referenceElapsed);
        // Ours per round trip: a 3.0 ms batch of 200 round trips gives 15 us, shown in
        // microseconds by the registration's unit.
        state.SetIterationTime(oursElapsed / kRoundTripsPerSample);
    }
    // The median of the per-sample ratios, so a few disturbed samples do not move the result.
    state.counters["ratio"] = median(ratios);
}

// Consecutive rounds get different titles, so every write changes the title from the one left by
// the round before.
const char *titleOf(int round) {
    return round % 2 == 0 ? "Title of an even round" : "Title of an odd round";
}

// 29 text frames, a comment, lyrics, a popularimeter and 8 user texts: 40 frames.
TagLib::ByteVector fortyFrameTag() {
    // Built in memory and rendered to bytes; each side then parses those bytes again, so both
    // start from TagLib's own parse of the same tag.
    TagLib::ID3v2::Tag tag;
    const char *texts[] = {"TIT2", "TPE1", "TALB", "TPE2", "TCOM", "TCON", "TDRC", "TRCK", "TPOS", "TBPM",
                           "TCMP", "TSRC", "TSOT", "TSOA", "TSOP", "TSO2", "TSOC", "TIT1", "TENC", "TCOP",
                           "TPUB", "TLAN", "TMOO", "TKEY", "TEXT", "TOPE", "TIT3", "TPE3", "TPE4"};
    for (const char *id : texts) {
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
        const std::string id_(id);
        // The numbered and dated frames get values in their frame's format; every other frame gets
        // a text naming its frame id.
        frame->setText(id_ == "TRCK"   ? "3/12"
                       : id_ == "TPOS" ? "1/2"
                       : id_ == "TBPM" ? "120"
                       : id_ == "TCMP" ? "1"
                       : id_ == "TDRC"
                           ? "2004-05-03"
                           : TagLib::String("Text of " + id_ + " with some length to it", TagLib::String::UTF8));
        // The tag takes ownership of each frame passed to addFrame, so the frames are not deleted
        // here.
        tag.addFrame(frame);
    }
    auto *comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
    comment->setText("A comment of a few words");
    tag.addFrame(comment);
    auto *lyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
    lyrics->setText("Lyrics\nover\nseveral\nlines");
    tag.addFrame(lyrics);
    auto *popularimeter = new TagLib::ID3v2::PopularimeterFrame();
    popularimeter->setEmail("someone@example.org");
    popularimeter->setRating(196);
    popularimeter->setCounter(12);
    tag.addFrame(popularimeter);
    const std::pair<const char *, const char *> userTexts[] = {
        {"MusicBrainz Album Id", "9e1d0e2c-0b1a-4f3e-8a0c-3c5b6d7e8f90"},
        {"MusicBrainz Track Id", "1a2b3c4d-5e6f-4a1b-9c2d-3e4f5a6b7c8d"},
        {"REPLAYGAIN_TRACK_GAIN", "-6.47 dB"},
        {"REPLAYGAIN_TRACK_PEAK", "0.98765000"},
        {"REPLAYGAIN_ALBUM_GAIN", "-7.12 dB"},
        {"REPLAYGAIN_ALBUM_PEAK", "1.00000000"},
        {"CATALOGNUMBER", "CAT-0001"},
        {"BARCODE", "0123456789012"}};
    for (const auto &[description, text] : userTexts) {
        auto *frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
        frame->setDescription(description);
        frame->setText(text);
        tag.addFrame(frame);
    }
    // 29 text frames, a comment, lyrics, a popularimeter and 8 user texts make 40; any other count
    // would benchmark a different tag, so it throws, and the benchmark main reports the error.
    if (tag.frameList().size() != 40)
        throw std::logic_error("The benchmark's tag has not 40 frames");
    return tag.render();
}

// A file over the tag's bytes, so that TagLib's own parser reads the tag.
class TagBytes : public TagLib::File {
public:
    // Wraps the stream without reading it; the three overrides are stubs because the object serves
    // only as the file that ID3v2::Tag reads from offset 0.
    explicit TagBytes(TagLib::IOStream *stream) : TagLib::File(stream) {}
    TagLib::Tag *tag() const override { return nullptr; }
    TagLib::AudioProperties *audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

void ID3v2RoundTrip(benchmark::State &state) {
    KMRAudioFile::registry(); // the default text encoding of new frames
    // Separate streams, files and tags for each side, so neither side's edits reach the other's
    // input.
    TagLib::ByteVectorStream oursStream(fortyFrameTag()), referenceStream(fortyFrameTag());
    TagBytes oursFile(&oursStream), referenceFile(&referenceStream);
    // Each tag parses its bytes once here; the round trips then work on the parsed tag in memory
    // and only render it, never rereading the stream.
    TagLib::ID3v2::Tag oursTag(&oursFile, 0), referenceTag(&referenceFile, 0);
    // Sums the rendered sizes of both sides and is passed to DoNotOptimize, so the renders count
    // as used.
    std::size_t rendered = 0;
    compare(
        state,
        [&](int round) {
            KMRAudioMetadata metadata;
            // Our round trip: the whole tag into a fresh model, the title changed, the model
            // mapped back onto the same tag, then rendered.
            addMetadataFromTagLibID3v2Tag(metadata, &oursTag);
            metadata.setTitle(titleOf(round));
            kmr::setID3v2TagFromMetadata(&metadata, &oursTag, true);
            rendered += oursTag.render().size();
        },
        [&](int round) {
            // The reference goes through TagLib's generic property map; replace swaps the whole
            // value list of TITLE.
            TagLib::PropertyMap properties = referenceTag.properties();
            properties.replace("TITLE", TagLib::StringList(titleOf(round)));
            referenceTag.setProperties(properties);
            rendered += referenceTag.render().size();
        });
    // Checked after all iterations: 60 samples of repeated mapping must leave exactly the 40
    // frames, otherwise the run is marked as an error.
    if (oursTag.frameList().size() != 40)
        state.SkipWithError("The mapping lost or added frames");
    benchmark::DoNotOptimize(rendered);
}
BENCHMARK(ID3v2RoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(60);

TagLib::ByteVector thirtyFieldComment() {
    TagLib::Ogg::XiphComment comment;
    const char *names[] = {"ALBUM",
                           "ARTIST",
                           "ALBUMARTIST",
                           "COMPOSER",
                           "GENRE",
                           "DATE",
                           "DESCRIPTION",
                           "TITLE",
                           "TRACKNUMBER",
                           "TRACKTOTAL",
                           "COMPILATION",
                           "DISCNUMBER",
                           "DISCTOTAL",
                           "LYRICS",
                           "BPM",
                           "ISRC",
                           "MUSICBRAINZ_ALBUMID",
                           "MUSICBRAINZ_TRACKID",
                           "TITLESORT",
                           "ALBUMTITLESORT",
                           "ARTISTSORT",
                           "ALBUMARTISTSORT",
                           "COMPOSERSORT",
                           "GROUPING",
                           "REPLAYGAIN_TRACK_GAIN",
                           "REPLAYGAIN_TRACK_PEAK",
                           "REPLAYGAIN_ALBUM_GAIN",
                           "REPLAYGAIN_ALBUM_PEAK",
                           "ENCODER",
                           "LABEL"};
    for (const char *name : names) {
        const std::string field(name);
        // Names containing NUMBER or TOTAL, plus BPM and COMPILATION, get "7"; names beginning
        // with REPLAYGAIN (rfind at position 0 is a prefix test) get a gain text; the rest get a
        // generated text, e.g. DISCTOTAL gives "7".
        const bool number = field.find("NUMBER") != std::string::npos || field.find("TOTAL") != std::string::npos ||
                            field == "BPM" || field == "COMPILATION";
        comment.addField(name, number ? TagLib::String("7")
                               : field.rfind("REPLAYGAIN", 0) == 0
                                   ? TagLib::String("-6.47 dB")
                                   : TagLib::String("Value of " + field, TagLib::String::UTF8));
    }
    // Thirty distinct names with one value each; any other count throws, as for the ID3v2 tag.
    if (comment.fieldCount() != 30)
        throw std::logic_error("The benchmark's comment has not 30 fields");
    return comment.render();
}

void XiphCommentRoundTrip(benchmark::State &state) {
    // A Xiph comment parses straight from its bytes, so unlike the ID3v2 side no file wrapper is
    // needed.
    TagLib::Ogg::XiphComment oursComment(thirtyFieldComment()), referenceComment(thirtyFieldComment());
    std::size_t rendered = 0;
    compare(
        state,
        [&](int round) {
            KMRAudioMetadata metadata;
            addMetadataFromTagLibXiphComment(metadata, &oursComment);
            metadata.setTitle(titleOf(round));
            kmr::setXiphCommentFromMetadata(&metadata, &oursComment, true);
            rendered += oursComment.render().size();
        },
        [&](int round) {
            TagLib::PropertyMap properties = referenceComment.properties();
            properties.replace("TITLE", TagLib::StringList(titleOf(round)));
            referenceComment.setProperties(properties);
            rendered += referenceComment.render().size();
        });
    // As for the ID3v2 side, the repeated mapping must leave exactly the 30 fields.
    if (oursComment.fieldCount() != 30)
        state.SkipWithError("The mapping lost or added fields");
    benchmark::DoNotOptimize(rendered);
}
BENCHMARK(XiphCommentRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(60);

} // namespace
