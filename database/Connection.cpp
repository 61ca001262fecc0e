#include "database/Connection.h"

#include <sqlite3.h>

namespace vantordb {

Connection::~Connection() {
    // Every statement made on the handle holds this object, so none is left to keep the handle busy.
    sqlite3_close(db_);
}

} // namespace vantordb
