#pragma once

#include <sqlite3.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fixed-argument forms of SQLite's variable-argument configuration calls. Each forwards to one SQLite call
// and returns SQLite's result unchanged.

// sqlite3_config(SQLITE_CONFIG_URI, flag); only before SQLite is initialized.
int vantordb_sqlite3_config_uri(int flag);

// sqlite3_db_config with the switch's operation: 1 on, 0 off, -1 leave; the state is stored in *state when
// state is not null.
int vantordb_sqlite3_db_config_enable_fkey(sqlite3 *db, int value, int *state);
int vantordb_sqlite3_db_config_enable_trigger(sqlite3 *db, int value, int *state);
int vantordb_sqlite3_db_config_enable_load_extension(sqlite3 *db, int value, int *state);
int vantordb_sqlite3_db_config_no_ckpt_on_close(sqlite3 *db, int value, int *state);
int vantordb_sqlite3_db_config_enable_qpsg(sqlite3 *db, int value, int *state);
int vantordb_sqlite3_db_config_defensive(sqlite3 *db, int value, int *state);
int vantordb_sqlite3_db_config_writable_schema(sqlite3 *db, int value, int *state);
int vantordb_sqlite3_db_config_legacy_alter_table(sqlite3 *db, int value, int *state);
int vantordb_sqlite3_db_config_dqs_dml(sqlite3 *db, int value, int *state);
int vantordb_sqlite3_db_config_dqs_ddl(sqlite3 *db, int value, int *state);
int vantordb_sqlite3_db_config_enable_view(sqlite3 *db, int value, int *state);
int vantordb_sqlite3_db_config_trusted_schema(sqlite3 *db, int value, int *state);

// sqlite3_vtab_config; only from within a virtual table's xConnect or xCreate.
int vantordb_sqlite3_vtab_config_constraint_support(sqlite3 *db, int value);
int vantordb_sqlite3_vtab_config_innocuous(sqlite3 *db);
int vantordb_sqlite3_vtab_config_directonly(sqlite3 *db);

// sqlite3_auto_extension with the entry point of each extension compiled in.
int vantordb_sqlite3_auto_extension_decimal(void);
int vantordb_sqlite3_auto_extension_ieee754(void);
int vantordb_sqlite3_auto_extension_series(void);
int vantordb_sqlite3_auto_extension_sha3(void);
int vantordb_sqlite3_auto_extension_uuid(void);

// A copy of the string in SQLite's memory (sqlite3_mprintf("%s")), for SQLite to free.
char *vantordb_sqlite3_strdup(const char *string);

#ifdef __cplusplus
}
#endif
