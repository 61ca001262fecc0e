/*
 * Tests the sequential, repeat-one and repeat-all sequences side by side. Each Case pairs a fresh
 * track source with Rows, and each Row holds one call and the answer from each kind, indexed as in
 * kinds. Every kind gets its own sequence over its own source, and the rows run twice on it.
 */
#include "tests/playback/sequences/SequenceFixtures.h"

#include "playback/sequences/LXRepeatAllPlaySequence.h"
#include "playback/sequences/LXRepeatOnePlaySequence.h"
#include "playback/sequences/LXSequentialPlaySequence.h"

#include <array>

using namespace sequences_test;

namespace {

struct Kind {
    std::string name;
    std::function<std::unique_ptr<LXPlaySequence>(std::unique_ptr<LXTrackSource>)> make;
};

// Wraps one class's constructor in a function, so that one array can hold factories for three
// different sequence classes.
template <class Sequence>
Kind kind(std::string name) {
    return {std::move(name), [](std::unique_ptr<LXTrackSource> source) -> std::unique_ptr<LXPlaySequence> {
                return std::make_unique<Sequence>(std::move(source));
            }};
}

// The order here fixes the index of each kind's answer in Row::answers.
const std::array<Kind, 3> kinds{kind<LXSequentialPlaySequence>("sequential"),
                                kind<LXRepeatOnePlaySequence>("repeat one"),
                                kind<LXRepeatAllPlaySequence>("repeat all")};

// A call and its answers from the sequential, repeat-one and repeat-all sequences.
struct Row {
    Call call;
    std::array<std::string, 3> answers;
};

struct Case {
    std::string source;
    std::function<std::unique_ptr<LXTrackSource>()> make;
    std::vector<Row> rows;
};

} // namespace

// The three classes keep no position: every table is run twice over on one sequence, and the second round
// must answer as the first.
TEST(TrackSequenceTest, AnswersAtTheEndsAndForItemsOutsideTheSource) {
    const Case cases[] = {
        {"a, b, c",
         [] {
             // Repeat one answers the item it is given, even z, which the source lacks. Repeat all
             // wraps from c to a and from a to c, and for z it answers a after and c before.
             return tracks({a, b, c});
         },
         {
             {initial(), {"a", "a", "a"}},
             {after(c), {"none", "c", "a"}},
             {before(a), {"none", "a", "c"}},
             {after(b), {"c", "b", "c"}},
             {before(b), {"a", "b", "a"}},
             {after(z), {"none", "z", "a"}},
             {before(z), {"none", "z", "c"}},
             {hasAfter(c), {"false", "true", "true"}},
             {hasBefore(a), {"false", "true", "true"}},
             {hasAfter(b), {"true", "true", "true"}},
             {hasBefore(z), {"false", "true", "true"}},
         }},
        {"empty",
         [] { return tracks({}); },
         {
             {initial(), {"none", "none", "none"}},
             {after(z), {"none", "z", "none"}},
             {before(z), {"none", "z", "none"}},
             {hasAfter(z), {"false", "true", "true"}},
             {hasBefore(z), {"false", "true", "true"}},
         }},
        {"a alone",
         [] { return tracks({a}); },
         {
             {initial(), {"a", "a", "a"}},
             {after(a), {"none", "a", "a"}},
             {before(a), {"none", "a", "a"}},
             {hasAfter(a), {"false", "true", "true"}},
         }},
        {"a, b, c starting at b",
         [] {
             return tracks({a, b, c}, b);
         },
         {{initial(), {"b", "b", "b"}}}},
        // The request's start is taken as it is, without looking for it in the source.
        {"a, b, c starting at z",
         [] {
             return tracks({a, b, c}, z);
         },
         {{initial(), {"z", "z", "z"}}}},
    };
    for (const Case &testCase : cases) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            SCOPED_TRACE(kinds[k].name + " over " + testCase.source);
            // The source is made anew for each kind because the sequence takes ownership of it.
            const std::unique_ptr<LXPlaySequence> sequence = kinds[k].make(testCase.make());
            // The second round would differ from the first if a call had moved some hidden
            // position.
            for (int round = 1; round <= 2; ++round) {
                for (const Row &row : testCase.rows) {
                    EXPECT_EQ(row.call.run(*sequence), row.answers[k]) << row.call.description << ", round " << round;
                }
            }
        }
    }
}
