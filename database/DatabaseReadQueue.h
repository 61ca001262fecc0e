#pragma once

#include "database/Database.h"
#include "database/DatabaseQueue.h"
#include "database/DatabaseQueueCore.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQoS.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/URL.h"

#include <memory>
#include <string>
#include <utility>

namespace vantordb {

// The read side of a DatabaseQueue: a serial queue that owns a read-only connection, typically a second
// connection to the writer's file, so that long reads run beside the writer under the write-ahead log.
// A read transaction pins one consistent view of the database until it ends. sync() and async() behave as
// DatabaseQueue's do.
class DatabaseReadQueue final : private detail::DatabaseQueueCore {
public:
    // Read-only over the file. Throws the connection's error.
    DatabaseReadQueue(const foundation::URL &url, std::string label,
                      dispatch::DispatchQoS qos = dispatch::DispatchQoS::unspecified,
                      std::shared_ptr<dispatch::DispatchQueue> target = nullptr);
    DatabaseReadQueue(std::shared_ptr<Database> database, std::string label,
                      dispatch::DispatchQoS qos = dispatch::DispatchQoS::unspecified,
                      std::shared_ptr<dispatch::DispatchQueue> target = nullptr);
    // Read-only over the file of the write queue's main database, found on the write queue; with the write
    // queue's quality of service and no target. Throws DatabaseError "The database \"main\" is a temporary or
    // in-memory database" for a writer without a file, and the errors of opening.
    DatabaseReadQueue(DatabaseQueue &writeQueue, std::string label);
    DatabaseReadQueue(DatabaseQueue &writeQueue, std::string label, dispatch::DispatchQoS qos,
                      std::shared_ptr<dispatch::DispatchQueue> target = nullptr);

    using DatabaseQueueCore::async;
    using DatabaseQueueCore::database;
    using DatabaseQueueCore::queue;
    using DatabaseQueueCore::sync;

    // Database's read-transaction operations, run synchronously on the queue.
    void beginReadTransaction();
    void endReadTransaction();
    void updateReadTransaction();

    template <typename Block>
    void readTransaction(Block &&block) {
        sync([&](Database &database) { database.readTransaction(block); });
    }

    // Database::readTransaction in a work item; the completion receives foundation::Result<void>.
    template <typename Block, typename Completion>
    void asyncReadTransaction(const std::shared_ptr<dispatch::DispatchGroup> &group, dispatch::DispatchQoS qos,
                              Block &&block, Completion &&completion) {
        async(
            group, qos,
            [block = std::forward<Block>(block)](Database &database) mutable { database.readTransaction(block); },
            std::forward<Completion>(completion));
    }

    template <typename Block, typename Completion>
    void asyncReadTransaction(Block &&block, Completion &&completion) {
        asyncReadTransaction(nullptr, dispatch::DispatchQoS::unspecified, std::forward<Block>(block),
                             std::forward<Completion>(completion));
    }
};

} // namespace vantordb
