#pragma once

#include "database/Database.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQoS.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Result.h"

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace vantordb::detail {

// What DatabaseQueue and DatabaseReadQueue share: one connection and the serial dispatch queue that is the
// only place it is used. A block receives the connection as Database &.
class DatabaseQueueCore {
public:
    DatabaseQueueCore(const DatabaseQueueCore &) = delete;
    DatabaseQueueCore &operator=(const DatabaseQueueCore &) = delete;

    const std::shared_ptr<Database> &database() const noexcept { return database_; }
    const std::shared_ptr<dispatch::DispatchQueue> &queue() const noexcept { return queue_; }

    // Runs the block on the queue and returns its value or rethrows its error. Never call it from a block
    // already running on the same queue.
    template <typename Block>
    std::invoke_result_t<Block &, Database &> sync(Block &&block) {
        return queue_->sync(
            [&]() -> std::invoke_result_t<Block &, Database &> { return std::invoke(block, *database_); });
    }

    // Returns at once. A work item on the queue (counted by the group, when given, until it has returned)
    // runs the block and then calls completion(foundation::Result<T>) with the block's value or its error,
    // on the queue. The work item keeps the connection alive until it has run. An error that escapes the
    // completion ends the process (see DispatchQueue).
    template <typename Block, typename Completion>
    void async(const std::shared_ptr<dispatch::DispatchGroup> &group, dispatch::DispatchQoS qos, Block &&block,
               Completion &&completion) {
        using Value = std::remove_cvref_t<std::invoke_result_t<std::decay_t<Block> &, Database &>>;
        queue_->async(group, qos,
                      [database = database_, block = std::forward<Block>(block),
                       completion = std::forward<Completion>(completion)]() mutable {
                          std::invoke(completion, foundation::Result<Value>::capturing(
                                                      [&]() -> Value { return std::invoke(block, *database); }));
                      });
    }

    template <typename Block, typename Completion>
    void async(Block &&block, Completion &&completion) {
        async(nullptr, dispatch::DispatchQoS::unspecified, std::forward<Block>(block),
              std::forward<Completion>(completion));
    }

protected:
    // The queue is serial: made with the label, quality of service and target, and no attributes.
    DatabaseQueueCore(std::shared_ptr<Database> database, std::string label, dispatch::DispatchQoS qos,
                      std::shared_ptr<dispatch::DispatchQueue> target)
        : database_(std::move(database)),
          queue_(dispatch::DispatchQueue::create(std::move(label), qos, std::move(target))) {}
    ~DatabaseQueueCore() = default;

private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<dispatch::DispatchQueue> queue_;
};

} // namespace vantordb::detail
