#include "library/LXCollection.h"

#include "library/LXLibraryNames.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/log/Logger.h"

#include <iterator>
#include <utility>

using vantordb::Database;

namespace {

constexpr std::uint8_t untrackedTable = 0xff;

std::uint8_t trackedTableIndex(const std::string &table) noexcept {
    for (std::size_t index = 0; index < std::size(LXCollection::trackedTables); ++index) {
        if (table == LXCollection::trackedTables[index]) {
            return static_cast<std::uint8_t>(index);
        }
    }
    return untrackedTable;
}

} // namespace

// The hooks hold the collection weakly: the connection, which keeps them, belongs to the collection.
void LXCollection::installHooks(Database &db) {
    const std::weak_ptr<LXCollection> weakCollection = weak_from_this();
    db.setUpdateHook([weakCollection](Database::RowChangeType change, const std::string &database,
                                      const std::string &table, std::int64_t rowid) {
        if (const std::shared_ptr<LXCollection> collection = weakCollection.lock()) {
            collection->recordRowChange(change, database, table, rowid);
        }
    });
    db.setCommitHook([weakCollection] {
        if (const std::shared_ptr<LXCollection> collection = weakCollection.lock()) {
            collection->transactionCommitted();
        }
        return true;
    });
    db.setRollbackHook([weakCollection] {
        if (const std::shared_ptr<LXCollection> collection = weakCollection.lock()) {
            collection->transactionRolledBack();
        }
    });
}

void LXCollection::recordRowChange(Database::RowChangeType change, const std::string & /*database*/,
                                   const std::string &table, std::int64_t rowid) {
    const std::uint8_t index = trackedTableIndex(table);
    if (index != untrackedTable) {
        transactionChanges_.push_back({index, change, rowid});
    }
}

// Runs inside the commit, so the post that it schedules cannot take the changes before the commit has
// finished: the post reaches them through the database queue. The changes are only set aside here; they are
// filed by table and kind when the post takes them, off the database queue, so that a commit of many rows
// neither holds the write lock nor the queue for it.
void LXCollection::transactionCommitted() {
    if (transactionChanges_.empty()) {
        return;
    }
    // Copied rather than handed over: the transaction's list keeps its room for the next one.
    std::vector<RecordedChange> &committed = pendingChanges_->committed;
    committed.insert(committed.end(), transactionChanges_.begin(), transactionChanges_.end());
    transactionChanges_.clear();
    throttler_->throttle(changeNotificationCoalesceInterval_,
                         [pending = pendingChanges_, weakCollection = weak_from_this(), object = this] {
                             postCollectionChanged(*pending, weakCollection, object);
                         });
}

void LXCollection::transactionRolledBack() noexcept {
    transactionChanges_.clear();
}

Database::TransactionCompletion LXCollection::performSynchronousTransaction(Database::TransactionType type,
                                                                            const TransactionBlock &block) {
    try {
        return databaseQueue_->transaction(type, block);
    } catch (...) {
        oslog::Logger::defaultLog().error("Error performing synchronous transaction: %{public}@",
                                          std::current_exception());
        throw;
    }
}

void LXCollection::performAsynchronousTransaction(const std::shared_ptr<dispatch::DispatchGroup> &group,
                                                  TransactionBlock block, TransactionCompletionHandler completion) {
    databaseQueue_->asyncTransaction(Database::TransactionType::deferred, group, dispatch::DispatchQoS::default_,
                                     std::move(block),
                                     [completion = std::move(completion)](const TransactionResult &result) {
                                         asynchronousTransactionCompleted(result, completion);
                                     });
}

void LXCollection::asynchronousTransactionCompleted(const TransactionResult &result,
                                                    const TransactionCompletionHandler &completion) {
    if (result.isFailure()) {
        oslog::Logger::defaultLog().error("Error performing asynchronous transaction: %{public}@", result.error());
    }
    if (completion) {
        completion(result);
    }
}

LXChangeInfo LXCollection::takeCollectionChangeInfo(PendingChanges &pending) {
    const std::vector<RecordedChange> committed = pending.queue->sync([&] {
        std::vector<RecordedChange> taken;
        taken.swap(pending.committed);
        return taken;
    });
    // A statement changes the rows of one table in one way, most often in rowid order: the set of the change
    // before is looked up again only when table or kind change, and the set is told to try its end first.
    LXChangeInfo changeInfo;
    LXRowIDSet *rowids = nullptr;
    const RecordedChange *previous = nullptr;
    for (const RecordedChange &recorded : committed) {
        if (previous == nullptr || recorded.table != previous->table || recorded.change != previous->change) {
            const std::string_view table = trackedTables[recorded.table];
            auto changes = changeInfo.find(table);
            if (changes == changeInfo.end()) {
                changes = changeInfo.emplace(std::string(table), LXTableChanges()).first;
            }
            rowids = &changes->second[recorded.change];
        }
        previous = &recorded;
        rowids->emplace_hint(rowids->end(), recorded.rowid);
    }
    return changeInfo;
}

// The observers receive the collection as an identity only: none of them reaches it through the notification.
void LXCollection::postCollectionChanged(PendingChanges &pending, const std::weak_ptr<LXCollection> &collection,
                                         const void *object) {
    const LXChangeInfo changeInfo = takeCollectionChangeInfo(pending);
    if (changeInfo.empty() || collection.expired()) {
        return;
    }
    foundation::NotificationCenter::defaultCenter().post(LXCollectionChanged(), object,
                                                         changeInfoAsUserInfo(changeInfo));
}
