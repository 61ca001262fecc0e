#pragma once

#include <sqlite3.h>

#ifdef __cplusplus
extern "C" {
#endif

// Registers uuid(), uuid_str(X) and uuid_blob(X) on a connection; an automatic-extension entry point.
// uuid() answers a random version-4 UUID as lower-case canonical text. uuid_str and uuid_blob take a
// 16-byte BLOB or TEXT of 32 hexadecimal digits (either case, optionally with hyphens between digit
// pairs and within matching braces) and answer the canonical text or the 16-byte BLOB; anything else
// answers NULL.
int vantordb_uuid_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api);

#ifdef __cplusplus
}
#endif
