#include "library/LXSortKey.h"

#include "database/Database.h"
#include "database/Statement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using vantordb::Database;

namespace {

// Values of every class with the neighbours where an encoding can go wrong: zero of both signs as an integer
// and a real, integers beyond 2^53 that round to one double and the reals beside them, the ends of the
// int64 range, infinities, texts with NULs, prefixes, NFC and NFD forms and non-ASCII bytes, BLOBs with
// the same bytes as texts, and ties of each.
constexpr const char *awkwardValues = R"sql(
INSERT INTO v (x) VALUES
  (NULL), (NULL), (0), (0.0), (-0.0), (1), (1.0), (1.5), (-1), (-1.5), (2),
  (9007199254740992), (9007199254740993), (9007199254740994), (9007199254740992.0), (9007199254740994.0),
  (-9007199254740993), (-9007199254740992.0),
  (9223372036854775807), (9223372036854775806), (9223372036854775807.0), (9.3e18), (-9223372036854775808),
  (-9223372036854775808.0), (-9.3e18), (1e308), (-1e308), (9e999), (-9e999), (1e-300),
  (''), (''), ('a'), ('A'), ('a' || char(0) || 'b'), ('a' || char(0)), ('a' || char(1)), ('ab'), ('abc'),
  ('b'), (char(233)), ('e' || char(769)), (char(255)), ('10'), ('9'), ('z'),
  (x''), (x'00'), (x'0000'), (x'61'), (x'6100'), (x'ff'), (CAST('a' AS BLOB)), (x'00ff');
)sql";

} // namespace

// Sorting the rows by their keys gives SQLite's own order of the values in every direction and NULL
// placement; a tie (the same key) appears exactly where SQLite compares the values equal.
TEST(SortKeyTest, KeysSortAsSQLiteOrdersTheirValues) {
    Database db;
    db.execute("CREATE TABLE v (x);");
    db.execute(awkwardValues);
    struct Case {
        const char *orderBy;
        bool descending;
        bool nullsLast;
    };
    for (const Case &order : {Case{"x ASC", false, false}, Case{"x DESC", true, false},
                              Case{"x ASC NULLS LAST", false, true}, Case{"x DESC NULLS LAST", true, true}}) {
        SCOPED_TRACE(order.orderBy);
        // SQLite's order, the rowid breaking ties, and its groups of equal values.
        const std::vector<std::int64_t> expected =
            db.prepare(std::string("SELECT rowid FROM v ORDER BY ") + order.orderBy + ", rowid;")
                ->column<std::int64_t>(0);
        std::vector<std::pair<std::string, std::int64_t>> keyed;
        const std::shared_ptr<vantordb::Statement> select = db.prepare("SELECT rowid, x FROM v;");
        select->results([&](const vantordb::Row &) {
            std::string key;
            LXSortKey::appendColumn(key, select->handle(), 1, order.descending, order.nullsLast);
            keyed.emplace_back(std::move(key), sqlite3_column_int64(select->handle(), 0));
        });
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::int64_t> sorted;
        for (const auto &[key, rowid] : keyed) {
            sorted.push_back(rowid);
        }
        EXPECT_EQ(sorted, expected);

        for (std::size_t index = 1; index < keyed.size(); ++index) {
            const bool equalKeys = keyed[index - 1].first == keyed[index].first;
            const std::shared_ptr<vantordb::Statement> equal =
                db.prepare("SELECT (SELECT x FROM v WHERE rowid = ?1) IS (SELECT x FROM v WHERE rowid = ?2);");
            equal->bind(keyed[index - 1].second, 1).bind(keyed[index].second, 2);
            EXPECT_EQ(equalKeys, equal->front<std::int64_t>() == 1)
                << "rows " << keyed[index - 1].second << " and " << keyed[index].second;
        }
    }
}

// Two terms concatenate: the second decides only between rows the first ties, whatever the length of the
// first one's values.
TEST(SortKeyTest, ConcatenatedTermsOrderAsAClauseOfSeveralTerms) {
    Database db;
    db.execute("CREATE TABLE v (x);");
    db.execute(awkwardValues);
    const std::vector<std::int64_t> expected =
        db.prepare("SELECT a.rowid * 1000 + b.rowid FROM v a, v b "
                   "ORDER BY a.x DESC NULLS LAST, b.x ASC NULLS LAST, a.rowid, b.rowid;")
            ->column<std::int64_t>(0);
    std::vector<std::pair<std::string, std::int64_t>> keyed;
    const std::shared_ptr<vantordb::Statement> select =
        db.prepare("SELECT a.rowid * 1000 + b.rowid, a.x, b.x FROM v a, v b;");
    select->results([&](const vantordb::Row &) {
        std::string key;
        LXSortKey::appendColumn(key, select->handle(), 1, true, true);
        LXSortKey::appendColumn(key, select->handle(), 2, false, true);
        keyed.emplace_back(std::move(key), sqlite3_column_int64(select->handle(), 0));
    });
    // The pair's number follows the rowids, as the expected order breaks ties.
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::int64_t> sorted;
    for (const auto &[key, pair] : keyed) {
        sorted.push_back(pair);
    }
    EXPECT_EQ(sorted, expected);
}
