/*
 * Tests the diffable data path. A Snapshot lists sections and their item identifiers, and a
 * DiffableStore applies snapshots by replaying the difference into its DiffableModel, a Qt item
 * model. Helpers build snapshots from Contents, count the model's signals, and count
 * QAbstractItemModelTester warnings through the Qt message handler. The tests cover Snapshot
 * queries and the deaths on duplicate identifiers, the fewest signals for hand-picked changes,
 * random changes replayed by both strategies while each item keeps its key and a flat view keeps
 * its selection, and applies from several threads that complete on the main thread in submission
 * order.
 */
#include "platform/appkit/DiffableModel.h"
#include "platform/appkit/Snapshot.h"
#include "platform/appkit/detail/DiffableStore.h"
#include "tests/support/UITest.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <vector>

using appkit::DiffableModel;
using appkit::IndexPath;
using Snapshot = appkit::Snapshot<int, std::int64_t>;
using Store = appkit::detail::DiffableStore<int, std::int64_t>;
using Key = appkit::detail::DiffableKey;
using appkit::detail::ReplayPlan;

namespace {

// Sections with their items, as a test writes them down.
using Contents = std::vector<std::pair<int, std::vector<std::int64_t>>>;

// Sections are appended in order, each followed by its items, and the reloads are marked last.
// This lets reloadItems find every listed item that is present; the others are skipped, as the
// first Snapshot test shows.
Snapshot snapshotOf(const Contents &contents, const std::vector<std::int64_t> &reloads = {}) {
    Snapshot snapshot;
    for (const auto &[section, items] : contents) {
        snapshot.appendSections({section});
        snapshot.appendItems(items, section);
    }
    snapshot.reloadItems(reloads);
    return snapshot;
}

// Counts what a model signals.
struct SignalCounts {
    int inserted = 0;
    int removed = 0;
    int moved = 0;
    int changed = 0;
    int layouts = 0;
    int resets = 0;
    // Defaulted equality lets EXPECT_EQ compare all six counts at once, and operator<< below
    // prints them when it fails.
    bool operator==(const SignalCounts &) const = default;
};

std::ostream &operator<<(std::ostream &stream, const SignalCounts &counts) {
    return stream << "{inserted " << counts.inserted << ", removed " << counts.removed << ", moved " << counts.moved
                  << ", changed " << counts.changed << ", layouts " << counts.layouts << ", resets " << counts.resets
                  << "}";
}

// Counts emissions, not rows: one rowsInserted that covers two rows counts as one insert. Each
// lambda is connected with context_ as its context object, so destroying the counter disconnects
// them before `this` dangles.
class SignalCounter {
public:
    explicit SignalCounter(DiffableModel &model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context_, [this] { ++counts.inserted; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context_, [this] { ++counts.removed; });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context_, [this] { ++counts.moved; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context_, [this] { ++counts.changed; });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &context_, [this] { ++counts.layouts; });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context_, [this] { ++counts.resets; });
    }
    SignalCounts counts;

private:
    QObject context_;
};

// The model's failures as QAbstractItemModelTester reports them.
int modelTesterFailures = 0;
QtMessageHandler previousHandler = nullptr;
// Only warnings in the qt.modeltest category are counted. Every message, counted or not, is passed
// on to the handler that was installed before, so the usual output still appears.
void countModelTesterFailures(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (context.category != nullptr && QByteArray(context.category) == "qt.modeltest" && type == QtWarningMsg)
        ++modelTesterFailures;
    previousHandler(type, context, message);
}

class ModelTesterFailures {
public:
    // Resets the global count and installs the counting handler. The destructor puts back the
    // handler captured here, so an instance is meant to cover one scope at a time.
    ModelTesterFailures() {
        modelTesterFailures = 0;
        previousHandler = qInstallMessageHandler(countModelTesterFailures);
    }
    ~ModelTesterFailures() { qInstallMessageHandler(previousHandler); }
    int count() const { return modelTesterFailures; }
};

// Used only on the main thread with no applies queued. The completion must then have run before
// store.apply returns. A failing ASSERT here returns only from this helper: the test is marked
// failed but goes on.
void apply(Store &store, const Snapshot &snapshot) {
    bool done = false;
    store.apply(snapshot, [&] { done = true; });
    ASSERT_TRUE(done) << "an apply on the main thread with nothing queued replays at once";
}

} // namespace

TEST(Snapshot, AnswersItsSectionsAndItemsAndSkipsReloadsOfAbsentItems) {
    Snapshot snapshot = snapshotOf({{1, {10, 11}}, {2, {}}, {3, {30}}});
    // Items appended with no section go to the last section, 3, which then holds 30 and 31; hence
    // numberOfItems(3) is 2.
    snapshot.appendItems({31});
    EXPECT_EQ(snapshot.numberOfSections(), 3);
    EXPECT_EQ(snapshot.numberOfItems(), 4);
    EXPECT_EQ(snapshot.numberOfItems(3), 2);
    EXPECT_EQ(snapshot.itemIdentifiers(), (std::vector<std::int64_t>{10, 11, 30, 31}));
    // indexOfItem counts across all sections: the order is 10, 11, 30, so 30 is at 2.
    EXPECT_EQ(snapshot.indexOfItem(30), 2);
    EXPECT_EQ(snapshot.sectionIdentifierForItem(31), 3);
    // 99 is not in the snapshot, so only 11 is recorded as reloaded.
    snapshot.reloadItems({11, 99});
    EXPECT_EQ(snapshot.reloadedItemIdentifiers(), std::vector<std::int64_t>{11});

    // Deleting the absent 99 is ignored. Deleting the empty section 2 leaves sections 1 and 3, so
    // section 3 moves to index 1 and 31 to item index 2.
    snapshot.deleteItems({10, 99});
    snapshot.deleteSections({2});
    EXPECT_EQ(snapshot.itemIdentifiers(), (std::vector<std::int64_t>{11, 30, 31}));
    EXPECT_EQ(snapshot.indexOfItem(31), 2);
    EXPECT_EQ(snapshot.indexOfSection(3), 1);
    EXPECT_EQ(snapshot.indexOfItem(10), std::nullopt);
}

TEST(SnapshotDeathTest, ADuplicateIdentifierStopsTheProcessNamingIt) {
    // The threadsafe style re-runs the test binary for each death check instead of forking the
    // running process, which is the safer choice when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The three checks cover a repeat within one section, a repeat across two sections and a
    // repeated section; each must stop the process with a message that names the identifier.
    EXPECT_DEATH(snapshotOf({{1, {10, 11, 10}}}), "Duplicate item identifier in a snapshot: 10");
    EXPECT_DEATH(snapshotOf({{1, {10}}, {2, {10}}}), "Duplicate item identifier in a snapshot: 10");
    EXPECT_DEATH(snapshotOf({{4, {}}, {4, {}}}), "Duplicate section identifier in a snapshot: 4");
}

// Each case starts from `from` and applies `to` with the reloads. It expects `sections` counts
// from the sectioned shape and `flat` counts from the flat one.
TEST(DiffableModel, SimpleChangesSignalTheSmallestOperations) {
    struct Case {
        const char *name;
        Contents from;
        Contents to;
        std::vector<std::int64_t> reloads;
        SignalCounts sections;
        SignalCounts flat;
    };
    // Identifiers 1000 to 1299; the reversed copy is the case that expects one layoutChanged
    // instead of separate moves.
    std::vector<std::int64_t> many(300);
    std::iota(many.begin(), many.end(), 1000);
    std::vector<std::int64_t> reversed(many.rbegin(), many.rend());
    // So far out of order that the replay can tell the moves would pass the limit without working them out.
    std::vector<std::int64_t> lots(2000);
    std::iota(lots.begin(), lots.end(), 5000);
    std::vector<std::int64_t> shuffled = lots;
    // A fixed seed gives the same shuffle on every run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    // Worked counts: "insert two together" adds 2 and 3 next to each other, so one insert signal
    // covers both. "remove two apart" drops 2 and 4, which are not adjacent, so it gives two
    // removes. "reverse four" needs three moves to turn 1,2,3,4 into 4,3,2,1. In "reload one", 7
    // is absent, so only 2 signals a change.
    const std::vector<Case> cases = {
        {"first load is one insert", {}, {{0, {1, 2, 3}}}, {}, {.inserted = 1}, {.inserted = 1}},
        {"append one", {{0, {1, 2}}}, {{0, {1, 2, 3}}}, {}, {.inserted = 1}, {.inserted = 1}},
        {"insert two together", {{0, {1, 4}}}, {{0, {1, 2, 3, 4}}}, {}, {.inserted = 1}, {.inserted = 1}},
        {"remove two apart", {{0, {1, 2, 3, 4}}}, {{0, {1, 3}}}, {}, {.removed = 2}, {.removed = 2}},
        {"first to last", {{0, {1, 2, 3, 4}}}, {{0, {2, 3, 4, 1}}}, {}, {.moved = 1}, {.moved = 1}},
        {"swap neighbours", {{0, {1, 2, 3}}}, {{0, {2, 1, 3}}}, {}, {.moved = 1}, {.moved = 1}},
        {"reverse four", {{0, {1, 2, 3, 4}}}, {{0, {4, 3, 2, 1}}}, {}, {.moved = 3}, {.moved = 3}},
        {"reload one, skip an absent one", {{0, {1, 2}}}, {{0, {1, 2}}}, {2, 7}, {.changed = 1}, {.changed = 1}},
        {"nothing changes", {{0, {1, 2}}}, {{0, {1, 2}}}, {}, {}, {}},
        {"reverse 300: one permutation", {{0, many}}, {{0, reversed}}, {}, {.layouts = 1}, {.layouts = 1}},
        {"shuffle 2000: one permutation", {{0, lots}}, {{0, shuffled}}, {}, {.layouts = 1}, {.layouts = 1}},
        {"remove all", {{0, {1, 2}}}, {}, {}, {.removed = 1}, {.removed = 1}},
    };
    // These run only on the sectioned shape, which is why their flat counts are left empty.
    const std::vector<Case> sectionCases = {
        {"item to another section", {{0, {1, 2}}, {1, {3}}}, {{0, {2}}, {1, {3, 1}}}, {}, {.moved = 1}, {}},
        {"section to the front", {{0, {1}}, {1, {2}}, {2, {3}}}, {{2, {3}}, {0, {1}}, {1, {2}}}, {}, {.moved = 1}, {}},
        {"insert a section", {{0, {1}}}, {{0, {1}}, {5, {6, 7}}}, {}, {.inserted = 1}, {}},
        {"remove a section", {{0, {1}}, {5, {6, 7}}}, {{0, {1}}}, {}, {.removed = 1}, {}},
    };
    for (const DiffableModel::Shape shape : {DiffableModel::Shape::sections, DiffableModel::Shape::flat}) {
        std::vector<Case> all = cases;
        if (shape == DiffableModel::Shape::sections)
            all.insert(all.end(), sectionCases.begin(), sectionCases.end());
        for (const Case &entry : all) {
            // A fresh store for each case; the counter is attached after the first apply, so the
            // initial load is not counted.
            Store store(shape);
            apply(store, snapshotOf(entry.from));
            SignalCounter counter(store.core().model());
            apply(store, snapshotOf(entry.to, entry.reloads));
            EXPECT_EQ(counter.counts, shape == DiffableModel::Shape::sections ? entry.sections : entry.flat)
                << entry.name << (shape == DiffableModel::Shape::flat ? " (flat)" : "");
        }
    }
}

namespace {

// A random next snapshot: sections dropped, added and moved; items dropped, added, moved within and
// across sections; some reloaded.
Contents randomChange(const Contents &from, std::mt19937 &random, std::int64_t &nextIdentifier, bool flat,
                      std::vector<std::int64_t> &reloads) {
    // In flat mode every section is kept and none are added or moved. Otherwise each section is
    // dropped with probability 0.2.
    auto chance = [&](double probability) { return std::bernoulli_distribution(probability)(random); };
    Contents to;
    for (const auto &[section, items] : from) {
        if (flat || !chance(0.2))
            to.push_back({section, {}});
    }
    if (!flat) {
        // New sections take identifiers from the same counter as items, so they never repeat an
        // identifier used earlier in the round.
        for (int added = std::uniform_int_distribution(0, 2)(random); added > 0; --added)
            to.insert(to.begin() + std::uniform_int_distribution<std::size_t>(0, to.size())(random),
                      {static_cast<int>(nextIdentifier++), {}});
        // A move takes a section out and puts it back at any position; this needs at least two
        // sections.
        for (int moves = std::uniform_int_distribution(0, 2)(random); moves > 0 && to.size() > 1; --moves) {
            const std::size_t from = std::uniform_int_distribution<std::size_t>(0, to.size() - 1)(random);
            auto section = to[from];
            to.erase(to.begin() + static_cast<std::ptrdiff_t>(from));
            to.insert(to.begin() + std::uniform_int_distribution<std::size_t>(0, to.size())(random), section);
        }
    } else if (to.empty()) {
        // A flat target with no section gets section 0, so the items that follow have somewhere to
        // go.
        to.push_back({0, {}});
    }
    // Finds a kept section by identifier in the target, or null when that section was dropped.
    auto targetOf = [&](int section) -> std::vector<std::int64_t> * {
        for (auto &entry : to) {
            if (entry.first == section)
                return &entry.second;
        }
        return nullptr;
    };
    for (const auto &[section, items] : from) {
        for (std::int64_t item : items) {
            // Each item is dropped with probability 0.2, and all are dropped when no section is
            // left.
            if (to.empty() || chance(0.2))
                continue;
            std::vector<std::int64_t> *target = targetOf(section);
            // An item whose section was dropped, and 10% of the others, go to a random section,
            // which makes cross-section moves.
            if (target == nullptr || chance(0.1))
                target = &to[std::uniform_int_distribution<std::size_t>(0, to.size() - 1)(random)].second;
            target->push_back(item);
            if (chance(0.1))
                reloads.push_back(item);
        }
    }
    for (auto &[section, items] : to) {
        // Only sections longer than ReplayPlan::moveLimit plus 100 are shuffled whole, so their
        // reorder takes more single moves than the limit.
        if (items.size() > ReplayPlan::moveLimit + 100)
            std::shuffle(items.begin(), items.end(), random);
        // 30% of sections get as many random single moves as they have items; the rest get 0 to 3.
        const int moves = chance(0.3) ? static_cast<int>(items.size()) : std::uniform_int_distribution(0, 3)(random);
        for (int move = 0; move < moves && items.size() > 1; ++move) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random);
            const std::int64_t item = items[at];
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
            items.insert(items.begin() + std::uniform_int_distribution<std::size_t>(0, items.size())(random), item);
        }
        // 0 to 6 new items with fresh identifiers are added at random positions.
        for (int added = std::uniform_int_distribution(0, 6)(random); added > 0; --added)
            items.insert(items.begin() + std::uniform_int_distribution<std::size_t>(0, items.size())(random),
                         nextIdentifier++);
    }
    // An identifier above every one handed out, so each snapshot also asks to reload an item that
    // is absent, and the replay must skip it.
    reloads.push_back(nextIdentifier + 1000);
    return to;
}

// Mostly small; now and then one long section, whose shuffle takes more moves than the replay makes one by
// one.
Contents randomContents(std::mt19937 &random, std::int64_t &nextIdentifier, bool flat, bool large) {
    Contents contents;
    // Flat contents have exactly one section; sectioned contents have 0 to 5.
    const int sections = flat ? 1 : std::uniform_int_distribution(0, 5)(random);
    for (int section = 0; section < sections; ++section) {
        contents.push_back({static_cast<int>(nextIdentifier++), {}});
        // Only the first section of a large round gets 400 to 600 items; the others get 0 to 40.
        const int size = section == 0 && large ? std::uniform_int_distribution(400, 600)(random)
                                               : std::uniform_int_distribution(0, 40)(random);
        for (int item = 0; item < size; ++item)
            contents.back().second.push_back(nextIdentifier++);
    }
    return contents;
}

// Which identifier each key of the model stands for, sections and items apart.
struct Identities {
    // Keys index the maps, so Key must be ordered; each maps to the identifier found at its
    // position.
    std::map<Key, int> sections;
    std::map<Key, std::int64_t> items;
};

// The contents must be the ones last applied to the model, since keys are matched to identifiers
// by position alone.
Identities identitiesShown(const DiffableModel &model, const Contents &contents) {
    Identities identities;
    for (int section = 0; section < model.sectionCount(); ++section) {
        identities.sections[model.keys().sections[section]] = contents[section].first;
        for (int item = 0; item < model.itemCount(section); ++item)
            identities.items[model.keyAt({section, item})] = contents[section].second[item];
    }
    return identities;
}

} // namespace

TEST(DiffableModel, RandomChangesReplayToTheTargetByEitherPathKeepingIdentitiesAndSelection) {
    // A fixed seed makes every round repeat exactly.
    std::mt19937 random(20260513);
    for (const DiffableModel::Shape shape : {DiffableModel::Shape::sections, DiffableModel::Shape::flat}) {
        const bool flat = shape == DiffableModel::Shape::flat;
        for (int round = 0; round < 50; ++round) {
            std::int64_t nextIdentifier = 1;
            // Rounds 0, 10, 20, 30 and 40 have a large first section: five for each shape.
            const Contents from = randomContents(random, nextIdentifier, flat, round % 10 == 0);
            std::vector<std::int64_t> reloads;
            const Contents to = randomChange(from, random, nextIdentifier, flat, reloads);
            // The same from and to are replayed with both strategies, each in a fresh store, and
            // both must reach the same target.
            for (const auto strategy :
                 {DiffableModel::ReplayStrategy::operations, DiffableModel::ReplayStrategy::layoutChange}) {
                // Declared first, so the counting handler is in place before the tester is made
                // and stays until the selection, tester and store are destroyed.
                const ModelTesterFailures failures;
                Store store(shape);
                DiffableModel &model = store.core().model();
                model.setReplayStrategy(strategy);
                // Warning mode logs each failure under qt.modeltest instead of stopping, which is
                // what the counting handler relies on.
                const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
                apply(store, snapshotOf(from));
                const Identities before = identitiesShown(model, from);

                // A view's selection of every third row (flat models only: the sectioned model's view selects
                // by key).
                QItemSelectionModel selection(&model);
                std::set<std::int64_t> selected;
                if (flat && model.sectionCount() == 1) {
                    for (int row = 0; row < model.itemCount(0); row += 3) {
                        // Rows 0, 3, 6 and so on are selected, and their identifiers are recorded
                        // for the check after the change.
                        selection.select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
                        selected.insert(from[0].second[row]);
                    }
                }

                apply(store, snapshotOf(to, reloads));
                SCOPED_TRACE(testing::Message()
                             << "round " << round << (flat ? " flat" : " sections")
                             << (strategy == DiffableModel::ReplayStrategy::operations ? " operations" : " layout"));
                ASSERT_EQ(failures.count(), 0);
                ASSERT_EQ(model.sectionCount(), static_cast<int>(to.size()));
                // The inverse of before.items: each old item identifier mapped to the key it had.
                std::map<std::int64_t, Key> oldKeys;
                for (const auto &[key, item] : before.items)
                    oldKeys[item] = key;
                std::set<Key> keysSeen;
                for (int section = 0; section < model.sectionCount(); ++section) {
                    ASSERT_EQ(model.itemCount(section), static_cast<int>(to[section].second.size()));
                    for (int item = 0; item < model.itemCount(section); ++item) {
                        const Key key = model.keyAt({section, item});
                        const std::int64_t identifier = to[section].second[item];
                        // An item that was shown before must keep its old key; a new item must get
                        // a key that no old item had.
                        if (oldKeys.contains(identifier))
                            EXPECT_EQ(key, oldKeys[identifier]) << "item " << identifier;
                        else
                            EXPECT_FALSE(before.items.contains(key))
                                << "a new item " << identifier << " took an old key";
                        // No key may appear twice in the new model.
                        EXPECT_TRUE(keysSeen.insert(key).second);
                    }
                }
                if (flat) {
                    std::set<std::int64_t> expected;
                    // Selected items still in the store must stay selected wherever they moved;
                    // removed items leave the selection.
                    for (std::int64_t item : selected) {
                        if (store.indexPath(item))
                            expected.insert(item);
                    }
                    std::set<std::int64_t> kept;
                    for (const QModelIndex &index : selection.selectedRows())
                        kept.insert(to[0].second[index.row()]);
                    EXPECT_EQ(kept, expected);
                }
            }
        }
    }
}

// Four threads make 25 applies each. The mutex covers both taking the number and calling
// store.apply, so submission order is 1 to 100. Snapshot number n holds n items, so the item count
// tells which snapshot is live.
TEST(DiffableStore, AppliesFromFourThreadsLandOnMainInOrderAfterTheirData) {
    Store store(DiffableModel::Shape::flat);
    std::mutex submission;
    int submitted = 0;
    std::vector<int> completed;
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            for (int apply = 0; apply < 25; ++apply) {
                const std::lock_guard lock(submission);
                const int number = ++submitted;
                std::vector<std::int64_t> items(static_cast<std::size_t>(number));
                std::iota(items.begin(), items.end(), 0);
                // The completion captures number by value and, when it runs on the main thread,
                // checks that the model and the store's snapshot both hold that apply's n items.
                store.apply(snapshotOf({{0, items}}), [&, number] {
                    completed.push_back(number);
                    if (store.core().model().itemCount(0) != number || store.snapshot().numberOfItems() != number)
                        ++mismatches;
                });
                // Off the main thread, the snapshot is the one last submitted.
                if (store.snapshot().numberOfItems() != number)
                    ++mismatches;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Completions run only while the main thread handles events, so the loop pumps them until all
    // 100 have landed.
    ASSERT_TRUE(test_support::runUntil([&] { return completed.size() == 100; }));
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 1);
    // They must land in submission order, 1 to 100.
    EXPECT_EQ(completed, expected);
    EXPECT_EQ(mismatches, 0);

    // A store that goes before its queued replays runs none of them.
    {
        auto doomed = std::make_unique<Store>(DiffableModel::Shape::flat);
        bool ran = false;
        // Joining makes sure the apply has been queued before the store is destroyed.
        std::thread([&] { doomed->apply(snapshotOf({{0, {1}}}), [&] { ran = true; }); }).join();
        doomed.reset();
        // Draining every pending event gives a queued replay its chance to run; it must not.
        ASSERT_TRUE(test_support::runUntilIdle());
        EXPECT_FALSE(ran);
    }

    // On the main thread with nothing queued, an apply replays before it returns.
    bool completion = false;
    store.apply(snapshotOf({{0, {7}}}), [&] { completion = true; });
    EXPECT_TRUE(completion);
    // After the synchronous apply, the store maps position (0, 0) to identifier 7 and back.
    EXPECT_EQ(store.itemIdentifier({0, 0}), 7);
    EXPECT_EQ(store.indexPath(7), (IndexPath{0, 0}));
}
