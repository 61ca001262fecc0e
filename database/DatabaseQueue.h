#pragma once

#include "database/Database.h"
#include "database/DatabaseQueueCore.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQoS.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/URL.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace vantordb {

// Owns one connection and the serial dispatch queue on which every use of it runs, so that a connection
// (SQLite locks nothing itself) can be used from any thread. Blocks receive the connection as Database &
// and run one at a time in the order dispatched. Held by std::shared_ptr.
//
// The asynchronous forms call their completion exactly once, on the queue, right after the block (and the
// commit or rollback) in the same work item, with a foundation::Result of the outcome; callers that update
// the user interface hop to the main queue themselves. A synchronous form called from a block already
// running on the same queue would wait on itself.
class DatabaseQueue final : private detail::DatabaseQueueCore {
public:
    // Over a private in-memory database. Throws the connection's error; then nothing is left open.
    explicit DatabaseQueue(std::string label, dispatch::DispatchQoS qos = dispatch::DispatchQoS::unspecified,
                           std::shared_ptr<dispatch::DispatchQueue> target = nullptr);
    // Over the file, read-write, created when missing. Throws the connection's error.
    DatabaseQueue(const foundation::URL &url, std::string label,
                  dispatch::DispatchQoS qos = dispatch::DispatchQoS::unspecified,
                  std::shared_ptr<dispatch::DispatchQueue> target = nullptr);
    DatabaseQueue(std::shared_ptr<Database> database, std::string label,
                  dispatch::DispatchQoS qos = dispatch::DispatchQoS::unspecified,
                  std::shared_ptr<dispatch::DispatchQueue> target = nullptr);

    using DatabaseQueueCore::async;
    using DatabaseQueueCore::database;
    using DatabaseQueueCore::queue;
    using DatabaseQueueCore::sync;

    // The same as sync(), through the queue's async-and-wait dispatch.
    template <typename Block>
    std::invoke_result_t<Block &, Database &> asyncAndWait(Block &&block) {
        return queue()->asyncAndWait(
            [&]() -> std::invoke_result_t<Block &, Database &> { return std::invoke(block, *database()); });
    }

    // Database::transaction on the queue: returns the block's completion or throws, after rolling back.
    template <typename Block>
    Database::TransactionCompletion transaction(Database::TransactionType type, Block &&block) {
        return sync([&](Database &database) { return database.transaction(type, block); });
    }

    // Database::transaction in a work item; the completion receives
    // foundation::Result<Database::TransactionCompletion>.
    template <typename Block, typename Completion>
    void asyncTransaction(Database::TransactionType type, const std::shared_ptr<dispatch::DispatchGroup> &group,
                          dispatch::DispatchQoS qos, Block &&block, Completion &&completion) {
        async(
            group, qos,
            [type, block = std::forward<Block>(block)](Database &database) mutable {
                return database.transaction(type, block);
            },
            std::forward<Completion>(completion));
    }

    template <typename Block, typename Completion>
    void asyncTransaction(Database::TransactionType type, Block &&block, Completion &&completion) {
        asyncTransaction(type, nullptr, dispatch::DispatchQoS::unspecified, std::forward<Block>(block),
                         std::forward<Completion>(completion));
    }

    // Database::savepoint on the queue.
    template <typename Block>
    Database::SavepointCompletion savepoint(Block &&block) {
        return sync([&](Database &database) { return database.savepoint(block); });
    }

    // Database::savepoint in a work item; the completion receives
    // foundation::Result<Database::SavepointCompletion>.
    template <typename Block, typename Completion>
    void asyncSavepoint(const std::shared_ptr<dispatch::DispatchGroup> &group, dispatch::DispatchQoS qos, Block &&block,
                        Completion &&completion) {
        async(
            group, qos,
            [block = std::forward<Block>(block)](Database &database) mutable { return database.savepoint(block); },
            std::forward<Completion>(completion));
    }

    template <typename Block, typename Completion>
    void asyncSavepoint(Block &&block, Completion &&completion) {
        asyncSavepoint(nullptr, dispatch::DispatchQoS::unspecified, std::forward<Block>(block),
                       std::forward<Completion>(completion));
    }

    // Calls the block with the connection at once, on the calling thread, bypassing the queue: only for code
    // that already runs on the queue.
    template <typename Block>
    decltype(auto) withUnsafeDatabase(Block &&block) const {
        return std::invoke(std::forward<Block>(block), *database());
    }
};

} // namespace vantordb
