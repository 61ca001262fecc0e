/*
 * Defines DatabaseQueue's constructors. The in-memory and file forms each open a connection and
 * pass it to the form that takes a shared Database, which hands it to the core with the label,
 * quality of service and target.
 */
#include "database/DatabaseQueue.h"

namespace vantordb {

// The connection is made before the queue, so a failed open leaves neither behind.
DatabaseQueue::DatabaseQueue(std::string label, dispatch::DispatchQoS qos,
                             std::shared_ptr<dispatch::DispatchQueue> target)
    : DatabaseQueue(std::make_shared<Database>(true), std::move(label), qos, std::move(target)) {}

// An error opening the file propagates before the core and its dispatch queue are constructed.
DatabaseQueue::DatabaseQueue(const foundation::URL &url, std::string label, dispatch::DispatchQoS qos,
                             std::shared_ptr<dispatch::DispatchQueue> target)
    : DatabaseQueue(std::make_shared<Database>(url, true), std::move(label), qos, std::move(target)) {}

DatabaseQueue::DatabaseQueue(std::shared_ptr<Database> database, std::string label, dispatch::DispatchQoS qos,
                             std::shared_ptr<dispatch::DispatchQueue> target)
    : DatabaseQueueCore(std::move(database), std::move(label), qos, std::move(target)) {}

} // namespace vantordb
