/*
 * Tests DatabaseQueue, which runs blocks against one Database connection on a dispatch queue. The
 * tests use sync, asyncAndWait, async with a completion, and the transaction and savepoint forms,
 * and check that values and errors reach the caller or the completion. They also check that each
 * completion runs on the queue right after its own block and that a group counts a work item until
 * its completion returns. Delivered turns a completion into a future that also records whether the
 * completion ran on the database queue. Other tests cover queues built from a label, a file URL or
 * an existing connection, and work that outlives the queue object.
 */
#include "database/DatabaseQueue.h"

#include "tests/support/TemporaryDirectory.h"
#include "tests/database/Thrown.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using dispatch::DispatchGroup;
using dispatch::DispatchQoS;
using dispatch::DispatchTime;
using dispatch::DispatchTimeoutResult;
using foundation::Result;
using vantordb::Database;
using vantordb::DatabaseQueue;
using vantordb::SQLiteError;

namespace {

// How long wait gives a completion before it reports the future as not ready.
constexpr auto completionTimeout = std::chrono::seconds(60);

// Takes a Database& so it can be passed directly as the block to sync, asyncAndWait and async.
std::int64_t rowCount(Database &db) {
    return db.prepare("SELECT count(*) FROM t;")->front<std::int64_t>();
}

// A queue over a table t (a) with the rows 1, 2, 3.
std::shared_ptr<DatabaseQueue> makeQueue() {
    // The label-only constructor gives the queue an in-memory connection of its own.
    auto queue = std::make_shared<DatabaseQueue>("org.lyrafon.Lyrafon.Tests");
    queue->sync([](Database &db) {
        db.execute("CREATE TABLE t (a);");
        db.execute("INSERT INTO t VALUES (1), (2), (3);");
    });
    return queue;
}

// Waits for a completion's outcome and tells whether the completion ran on the database queue.
template <typename T>
struct Delivered {
    // A promise takes one value, so each Delivered serves a single completion call.
    std::promise<std::pair<Result<T>, bool>> promise;
    auto completion(const std::shared_ptr<DatabaseQueue> &queue) {
        // Captures this, so the Delivered must outlive the completion's call; the dispatch queue
        // is captured so the completion can test whether its thread is on it.
        return [this, dispatchQueue = queue->queue()](Result<T> result) {
            promise.set_value({std::move(result), dispatch::currentThreadHolds(*dispatchQueue)});
        };
    }
    // get_future can be called once per promise, so wait works only once per Delivered.
    std::pair<Result<T>, bool> wait() {
        auto future = promise.get_future();
        EXPECT_EQ(future.wait_for(completionTimeout), std::future_status::ready);
        return future.get();
    }
};

} // namespace

TEST(DatabaseQueue, SyncReturnsTheBlocksValue) {
    auto queue = makeQueue();
    // sync and asyncAndWait both return the block's value, here the 3 seed rows.
    EXPECT_EQ(queue->sync(rowCount), 3);
    EXPECT_EQ(queue->asyncAndWait(rowCount), 3);
    EXPECT_TRUE(queue->sync([&](Database &) { return dispatch::currentThreadHolds(*queue->queue()); }));
}

TEST(DatabaseQueue, SyncRethrowsTheBlocksOwnError) {
    auto queue = makeQueue();
    // The misspelled keyword fails at prepare, and each blocking call rethrows that SQLiteError
    // with its message unchanged.
    const auto error = thrownBy<SQLiteError>([&] { queue->sync([](Database &db) { db.execute("SELEC 1"); }); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error preparing SQL \"SELEC 1\"");
    const auto asyncAndWaitError =
        thrownBy<SQLiteError>([&] { queue->asyncAndWait([](Database &db) { db.execute("SELEC 1"); }); });
    ASSERT_TRUE(asyncAndWaitError);
    EXPECT_EQ(asyncAndWaitError->message(), "Error preparing SQL \"SELEC 1\"");
}

TEST(DatabaseQueue, AsyncHandsTheValueToTheCompletionOnTheQueue) {
    auto queue = makeQueue();
    Delivered<std::int64_t> delivered;
    // The value reaches the completion wrapped in a Result, and get unwraps it.
    queue->async(rowCount, delivered.completion(queue));
    auto [result, onQueue] = delivered.wait();
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(result.get(), 3);
}

TEST(DatabaseQueue, AsyncHandsTheBlocksErrorToTheCompletionOnTheQueue) {
    auto queue = makeQueue();
    Delivered<void> delivered;
    // The missing table fails at prepare; the error is delivered as a failed Result, and get
    // rethrows it with SQLite's own text as its details.
    queue->async([](Database &db) { db.execute("INSERT INTO missing VALUES (1);"); }, delivered.completion(queue));
    auto [result, onQueue] = delivered.wait();
    EXPECT_TRUE(onQueue);
    ASSERT_TRUE(result.isFailure());
    const auto error = thrownBy<SQLiteError>([&] { result.get(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error preparing SQL \"INSERT INTO missing VALUES (1);\"");
    EXPECT_EQ(error->details(), "no such table: missing");
}

// Each completion follows its own block in the same work item, before the next block starts.
TEST(DatabaseQueue, BlocksAndCompletionsRunInOrderWithoutOverlap) {
    auto queue = makeQueue();
    std::mutex mutex;
    std::vector<std::string> events;
    int running = 0;
    bool overlapped = false;
    // running counts blocks in progress under the mutex and goes above 1 only if two blocks
    // overlap; completions pass 0 and only add an event.
    const auto record = [&](std::string event, int change) {
        std::lock_guard lock(mutex);
        running += change;
        overlapped = overlapped || running > 1;
        events.push_back(std::move(event));
    };
    auto group = DispatchGroup::create();
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        // All twenty items join one group at utility QoS, and each insert binds n as parameter 1.
        queue->async(
            group, DispatchQoS::utility,
            [&, n](Database &db) {
                record("block " + n, 1);
                db.execute("INSERT INTO t VALUES (?1);", {n});
                record("end " + n, -1);
                return n;
            },
            [&](Result<std::string> result) { record("completion " + result.get(), 0); });
    }
    ASSERT_EQ(group->wait(DispatchTime::now() + 60.0), DispatchTimeoutResult::success);
    // Three events per item, block, end and completion, give 60, and item i's events sit at 3i, 3i
    // + 1 and 3i + 2.
    ASSERT_EQ(events.size(), 60U);
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(events[3 * i], "block " + n);
        EXPECT_EQ(events[3 * i + 1], "end " + n);
        EXPECT_EQ(events[3 * i + 2], "completion " + n);
    }
    EXPECT_FALSE(overlapped);
}

TEST(DatabaseQueue, AGroupCountsTheWorkItemUntilItsCompletionHasReturned) {
    auto queue = makeQueue();
    auto group = DispatchGroup::create();
    std::promise<void> completionEntered;
    std::promise<void> releaseCompletion;
    // The completion blocks until it is released, which keeps its work item open.
    queue->async(group, DispatchQoS::default_, rowCount, [&](Result<std::int64_t>) {
        completionEntered.set_value();
        releaseCompletion.get_future().wait();
    });
    ASSERT_EQ(completionEntered.get_future().wait_for(completionTimeout), std::future_status::ready);
    // The block has returned and the completion is running: the group is not empty yet.
    EXPECT_EQ(group->wait(DispatchTime::now() + 0.05), DispatchTimeoutResult::timedOut);
    releaseCompletion.set_value();
    EXPECT_EQ(group->wait(DispatchTime::now() + 60.0), DispatchTimeoutResult::success);
}

TEST(DatabaseQueue, AsyncTransactionCommitsAndRollsBackAsTheBlockAnswers) {
    auto queue = makeQueue();
    // The first pass commits its insert and the second rolls its insert back, so 4 rows remain.
    for (auto answer : {Database::TransactionCompletion::commit, Database::TransactionCompletion::rollback}) {
        Delivered<Database::TransactionCompletion> delivered;
        queue->asyncTransaction(
            Database::TransactionType::immediate,
            [answer](Database &db) {
                db.execute("INSERT INTO t VALUES (4);");
                return answer;
            },
            delivered.completion(queue));
        auto [result, onQueue] = delivered.wait();
        EXPECT_TRUE(onQueue);
        // The completion receives the block's own answer.
        EXPECT_EQ(result.get(), answer);
    }
    queue->sync([](Database &db) {
        EXPECT_TRUE(db.isInAutocommitMode());
        EXPECT_EQ(rowCount(db), 4);
    });
}

TEST(DatabaseQueue, AsyncTransactionWhoseBlockThrowsRollsBackAndDeliversTheError) {
    auto queue = makeQueue();
    Delivered<Database::TransactionCompletion> delivered;
    queue->asyncTransaction(
        Database::TransactionType::deferred, nullptr, DispatchQoS::default_,
        [](Database &db) -> Database::TransactionCompletion {
            db.execute("INSERT INTO t VALUES (4), (5);");
            // The block throws after writing two rows; the transaction is rolled back and the
            // completion gets the original runtime_error.
            throw std::runtime_error("Error importing");
        },
        delivered.completion(queue));
    auto [result, onQueue] = delivered.wait();
    EXPECT_TRUE(onQueue);
    ASSERT_TRUE(result.isFailure());
    // get rethrows the block's own exception type; the inner catch checks its text, then rethrows
    // it for EXPECT_THROW.
    EXPECT_THROW(
        {
            try {
                result.get();
            } catch (const std::runtime_error &error) {
                EXPECT_STREQ(error.what(), "Error importing");
                throw;
            }
        },
        std::runtime_error);
    queue->sync([](Database &db) {
        EXPECT_TRUE(db.isInAutocommitMode());
        EXPECT_EQ(rowCount(db), 3);
    });
}

// A failing BEGIN is the outcome; the transaction that was already open is not rolled back.
TEST(DatabaseQueue, AsyncTransactionWhoseBeginFailsDeliversTheBeginError) {
    auto queue = makeQueue();
    // This sync block leaves a transaction open, so the next BEGIN fails.
    queue->sync([](Database &db) {
        db.begin();
        db.execute("INSERT INTO t VALUES (4);");
    });
    Delivered<Database::TransactionCompletion> delivered;
    bool blockRan = false;
    queue->asyncTransaction(
        Database::TransactionType::deferred,
        [&](Database &) {
            blockRan = true;
            return Database::TransactionCompletion::commit;
        },
        delivered.completion(queue));
    auto [result, onQueue] = delivered.wait();
    EXPECT_TRUE(onQueue);
    // The block never runs when BEGIN fails.
    EXPECT_FALSE(blockRan);
    const auto error = thrownBy<SQLiteError>([&] { result.get(); });
    ASSERT_TRUE(error);
    // description joins the message, the result code and SQLite's error text.
    EXPECT_EQ(error->description(),
              "Error beginning transaction [error(nil)]: cannot start a transaction within a transaction");
    queue->sync([](Database &db) {
        EXPECT_FALSE(db.isInAutocommitMode());
        EXPECT_EQ(rowCount(db), 4);
        // Rolls back the transaction left open above, so the queue ends with none open.
        db.rollback();
    });
}

TEST(DatabaseQueue, SynchronousTransactionAndSavepoints) {
    auto queue = makeQueue();
    // The exclusive transaction deletes the row 1 and returns its answer.
    EXPECT_EQ(queue->transaction(Database::TransactionType::exclusive,
                                 [](Database &db) {
                                     db.execute("DELETE FROM t WHERE a = 1;");
                                     return Database::TransactionCompletion::commit;
                                 }),
              Database::TransactionCompletion::commit);
    // savepoint returns the block's answer; rollback undoes the deletion of all rows.
    EXPECT_EQ(queue->savepoint([](Database &db) {
        db.execute("DELETE FROM t;");
        return Database::SavepointCompletion::rollback;
    }),
              Database::SavepointCompletion::rollback);
    // The block's exception is rethrown to the caller; only 3 is left at the end, which shows its
    // deletion was undone too.
    EXPECT_THROW(queue->savepoint([](Database &db) -> Database::SavepointCompletion {
        db.execute("DELETE FROM t;");
        throw std::runtime_error("Error deleting");
    }),
                 std::runtime_error);

    Delivered<Database::SavepointCompletion> delivered;
    queue->asyncSavepoint(
        [](Database &db) {
            db.execute("DELETE FROM t WHERE a = 2;");
            return Database::SavepointCompletion::release;
        },
        delivered.completion(queue));
    auto [result, onQueue] = delivered.wait();
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(result.get(), Database::SavepointCompletion::release);
    queue->sync([](Database &db) {
        EXPECT_TRUE(db.isInAutocommitMode());
        EXPECT_EQ(db.prepare("SELECT a FROM t;")->leftmostColumn<std::int64_t>(), std::vector<std::int64_t>{3});
    });
}

TEST(DatabaseQueue, TwoInMemoryQueuesShareNothing) {
    auto first = makeQueue();
    DatabaseQueue second("org.lyrafon.Lyrafon.Tests.Second");
    // The second queue's connection has no schema objects, although the first queue created t.
    EXPECT_EQ(second.sync([](Database &db) {
        return db.prepare("SELECT count(*) FROM sqlite_schema;")->front<std::int64_t>();
    }),
              0);
    EXPECT_NE(first->database(), second.database());
    EXPECT_NE(first->queue(), second.queue());
}

TEST(DatabaseQueue, QueueIsMadeWithTheGivenLabelQualityOfServiceAndTarget) {
    auto target = dispatch::DispatchQueue::create("org.lyrafon.Lyrafon.Tests.Target");
    // The queue is made with the given label and QoS, and its blocks run through the target queue.
    DatabaseQueue queue("org.lyrafon.Lyrafon.Collection", DispatchQoS::userInitiated, target);
    EXPECT_EQ(queue.queue()->label(), "org.lyrafon.Lyrafon.Collection");
    EXPECT_EQ(queue.queue()->qos(), DispatchQoS::userInitiated);
    // Blocks of the queue run through its target.
    EXPECT_TRUE(queue.sync([&](Database &) { return dispatch::currentThreadHolds(*target); }));
}

TEST(DatabaseQueue, FileQueueCreatesTheFileAndAFailedOpenThrows) {
    TemporaryDirectory directory;
    const auto url = directory.url("library.sqlite");
    {
        // The URL constructor opens the file, creating it, and the connection reports the same URL
        // for main.
        DatabaseQueue queue(url, "org.lyrafon.Lyrafon.Tests");
        queue.sync([](Database &db) { db.execute("CREATE TABLE t (a);"); });
        EXPECT_EQ(queue.sync([](Database &db) { return db.url("main"); }), url);
    }
    EXPECT_TRUE(std::filesystem::exists(directory.path() / "library.sqlite"));

    const auto missing = directory.url("missing/library.sqlite");
    // The directory named missing is never created, so the constructor fails with cantOpen.
    const auto error = thrownBy<SQLiteError>([&] { DatabaseQueue queue(missing, "org.lyrafon.Lyrafon.Tests"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error opening database " + missing.absoluteString());
    EXPECT_EQ(error->code().kind(), vantordb::SQLiteResult::Kind::cantOpen);
}

TEST(DatabaseQueue, QueueOverAGivenConnection) {
    auto database = std::make_shared<Database>(true);
    database->execute("CREATE TABLE t (a);");
    // The queue uses the given connection rather than opening one, so the table created beforehand
    // is visible.
    DatabaseQueue queue(database, "org.lyrafon.Lyrafon.Tests");
    EXPECT_EQ(queue.database(), database);
    EXPECT_EQ(queue.sync(rowCount), 0);
}

// An asynchronous transaction completes even when its creator lets go of the queue at once.
TEST(DatabaseQueue, DispatchedWorkOutlivesTheQueueObject) {
    auto queue = makeQueue();
    // A weak_ptr, so the test itself does not keep the connection alive.
    std::weak_ptr<Database> database = queue->database();
    std::promise<void> release;
    auto released = release.get_future().share();
    Delivered<Database::TransactionCompletion> delivered;
    queue->asyncTransaction(
        Database::TransactionType::deferred,
        [released](Database &db) {
            released.wait();
            db.execute("INSERT INTO t VALUES (4);");
            return Database::TransactionCompletion::commit;
        },
        [&](Result<Database::TransactionCompletion> result) {
            // The completion reads through the connection the work item kept.
            auto alive = database.lock();
            EXPECT_TRUE(alive);
            if (alive) {
                EXPECT_EQ(rowCount(*alive), 4);
            }
            delivered.promise.set_value({std::move(result), true});
        });
    // Drops the test's reference to the queue while the block is still waiting.
    queue.reset();
    release.set_value();
    EXPECT_EQ(delivered.wait().first.get(), Database::TransactionCompletion::commit);
}

TEST(DatabaseQueue, WithUnsafeDatabaseRunsOnTheCallersThread) {
    auto queue = makeQueue();
    // withUnsafeDatabase calls the block directly on the caller's thread, not on the queue.
    EXPECT_FALSE(queue->withUnsafeDatabase([&](Database &) { return dispatch::currentThreadHolds(*queue->queue()); }));
    // Code already on the queue reaches the connection without a second sync.
    EXPECT_EQ(queue->sync([&](Database &) { return queue->withUnsafeDatabase(rowCount); }), 3);
}
