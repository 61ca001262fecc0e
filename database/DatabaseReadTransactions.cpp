#include "database/Database.h"

namespace vantordb {

void Database::beginReadTransaction() {
    begin(TransactionType::deferred);
}

void Database::endReadTransaction() {
    rollback();
}

// The new transaction is deferred: its view is fixed at its first read, so it sees every commit made before.
void Database::updateReadTransaction() {
    if (!isInAutocommitMode()) {
        rollback();
    }
    begin(TransactionType::deferred);
}

} // namespace vantordb
