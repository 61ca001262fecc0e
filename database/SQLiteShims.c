/*
 * Wraps SQLite calls that take variable or loosely typed arguments in plain C functions with fixed
 * signatures, so callers pass only typed values. One macro generates a wrapper per
 * sqlite3_db_config switch. Separate functions cover URI configuration, virtual-table
 * configuration and registration of compiled-in extensions. A final helper copies a string into
 * SQLite-owned memory.
 */
#include "database/SQLiteShims.h"

#include "database/UUIDExtension.h"

// Entry points of the extensions that SQLite's shell source carries; it declares them in no header.
int sqlite3_decimal_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api);
// Each of these has the signature SQLite uses for an extension's init routine; none is called
// directly here.
int sqlite3_ieee_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api);
int sqlite3_series_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api);
int sqlite3_shathree_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api);

// The function-pointer type sqlite3_auto_extension accepts.
typedef void (*EntryPoint)(void);

// sqlite3_config fails when SQLite is already initialized, and that code is returned unchanged.
int vantordb_sqlite3_config_uri(int flag) {
    return sqlite3_config(SQLITE_CONFIG_URI, flag);
}

// Expands to vantordb_sqlite3_db_config_<name>, forwarding value and state to the one operation.
// Each switch needs only one line below.
#define VANTORDB_DB_CONFIG_SHIM(name, operation)                                                                       \
    int vantordb_sqlite3_db_config_##name(sqlite3 *db, int value, int *state) {                                        \
        return sqlite3_db_config(db, operation, value, state);                                                         \
    }

VANTORDB_DB_CONFIG_SHIM(enable_fkey, SQLITE_DBCONFIG_ENABLE_FKEY)
VANTORDB_DB_CONFIG_SHIM(enable_trigger, SQLITE_DBCONFIG_ENABLE_TRIGGER)
VANTORDB_DB_CONFIG_SHIM(enable_load_extension, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION)
VANTORDB_DB_CONFIG_SHIM(no_ckpt_on_close, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE)
VANTORDB_DB_CONFIG_SHIM(enable_qpsg, SQLITE_DBCONFIG_ENABLE_QPSG)
VANTORDB_DB_CONFIG_SHIM(defensive, SQLITE_DBCONFIG_DEFENSIVE)
VANTORDB_DB_CONFIG_SHIM(writable_schema, SQLITE_DBCONFIG_WRITABLE_SCHEMA)
VANTORDB_DB_CONFIG_SHIM(legacy_alter_table, SQLITE_DBCONFIG_LEGACY_ALTER_TABLE)
VANTORDB_DB_CONFIG_SHIM(dqs_dml, SQLITE_DBCONFIG_DQS_DML)
VANTORDB_DB_CONFIG_SHIM(dqs_ddl, SQLITE_DBCONFIG_DQS_DDL)
VANTORDB_DB_CONFIG_SHIM(enable_view, SQLITE_DBCONFIG_ENABLE_VIEW)
VANTORDB_DB_CONFIG_SHIM(trusted_schema, SQLITE_DBCONFIG_TRUSTED_SCHEMA)

int vantordb_sqlite3_vtab_config_constraint_support(sqlite3 *db, int value) {
    // SQLite accepts this only while a virtual table is being created or connected; elsewhere the
    // returned code reports the misuse.
    return sqlite3_vtab_config(db, SQLITE_VTAB_CONSTRAINT_SUPPORT, value);
}

int vantordb_sqlite3_vtab_config_innocuous(sqlite3 *db) {
    return sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
}

int vantordb_sqlite3_vtab_config_directonly(sqlite3 *db) {
    return sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
}

// sqlite3_auto_extension takes every entry point as void (*)(void) and calls it with the real signature.
int vantordb_sqlite3_auto_extension_decimal(void) {
    // Registration applies to connections opened afterwards. SQLite calls the pointer back with
    // its init signature, so the cast does not change what runs.
    return sqlite3_auto_extension((EntryPoint)sqlite3_decimal_init);
}

int vantordb_sqlite3_auto_extension_ieee754(void) {
    return sqlite3_auto_extension((EntryPoint)sqlite3_ieee_init);
}

int vantordb_sqlite3_auto_extension_series(void) {
    return sqlite3_auto_extension((EntryPoint)sqlite3_series_init);
}

int vantordb_sqlite3_auto_extension_sha3(void) {
    return sqlite3_auto_extension((EntryPoint)sqlite3_shathree_init);
}

int vantordb_sqlite3_auto_extension_uuid(void) {
    return sqlite3_auto_extension((EntryPoint)vantordb_uuid_init);
}

// "%s" copies the string verbatim into sqlite3_malloc memory, to be released with sqlite3_free.
// The result is null if that allocation fails.
char *vantordb_sqlite3_strdup(const char *string) {
    return sqlite3_mprintf("%s", string);
}
