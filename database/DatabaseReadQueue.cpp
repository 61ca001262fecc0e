/*
 * Defines DatabaseReadQueue's constructors and its read-transaction calls. The constructors that
 * take a write queue first ask that queue, synchronously, for the URL of its main database and
 * open a read-only connection to it. Every constructor ends in the form that hands a connection to
 * the core. Each transaction call runs the Database operation of the same name synchronously on
 * this queue.
 */
#include "database/DatabaseReadQueue.h"

namespace vantordb {

namespace {

std::shared_ptr<Database> readerOfMainDatabase(DatabaseQueue &writeQueue) {
    // Runs on the writer's queue, so building a reader from a block already on that queue would
    // wait on itself.
    const foundation::URL url = writeQueue.sync([](Database &database) { return database.url("main"); });
    return std::make_shared<Database>(Database::readingFrom, url);
}

} // namespace

DatabaseReadQueue::DatabaseReadQueue(const foundation::URL &url, std::string label, dispatch::DispatchQoS qos,
                                     std::shared_ptr<dispatch::DispatchQueue> target)
    : DatabaseReadQueue(std::make_shared<Database>(Database::readingFrom, url), std::move(label), qos,
                        std::move(target)) {}

DatabaseReadQueue::DatabaseReadQueue(std::shared_ptr<Database> database, std::string label, dispatch::DispatchQoS qos,
                                     std::shared_ptr<dispatch::DispatchQueue> target)
    : DatabaseQueueCore(std::move(database), std::move(label), qos, std::move(target)) {}

// Takes the writer's quality of service, read from its dispatch queue, but no target.
DatabaseReadQueue::DatabaseReadQueue(DatabaseQueue &writeQueue, std::string label)
    : DatabaseReadQueue(readerOfMainDatabase(writeQueue), std::move(label), writeQueue.queue()->qos(), nullptr) {}

DatabaseReadQueue::DatabaseReadQueue(DatabaseQueue &writeQueue, std::string label, dispatch::DispatchQoS qos,
                                     std::shared_ptr<dispatch::DispatchQueue> target)
    : DatabaseReadQueue(readerOfMainDatabase(writeQueue), std::move(label), qos, std::move(target)) {}

void DatabaseReadQueue::beginReadTransaction() {
    sync([](Database &database) { database.beginReadTransaction(); });
}

void DatabaseReadQueue::endReadTransaction() {
    sync([](Database &database) { database.endReadTransaction(); });
}

void DatabaseReadQueue::updateReadTransaction() {
    sync([](Database &database) { database.updateReadTransaction(); });
}

} // namespace vantordb
