#pragma once

#include "database/DatabaseValue.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

struct Fts5Context;
struct Fts5ExtensionApi;

namespace vantordb {

// What an FTS5 auxiliary function learns of the full-text query and of the row it is called for. The
// table's totals are read once per query; every other answer is the row's. A failing read throws
// SQLiteError.
class FTS5MatchContext {
public:
    FTS5MatchContext(const Fts5ExtensionApi &api, Fts5Context *context) noexcept : api_(api), context_(context) {}

    int phraseCount() const;
    // The tokens of a phrase of the query, and one of them as the tokenizer made it.
    int phraseSize(int phrase) const;
    std::string_view queryToken(int phrase, int token) const;
    // The instances of the query's phrases in the row, over all its columns.
    int instanceCount() const;
    // The row's token that token `token` of the instance's phrase matched (for a prefix, the whole token), as
    // the tokenizer made it. Valid until the next call on the context.
    std::string_view instanceToken(int instance, int token) const;
    // The rows of the table, and the tokens of all its columns together.
    std::int64_t rowCount() const;
    std::int64_t tokenCount() const;

private:
    struct Totals;
    const Totals &totals() const;

    const Fts5ExtensionApi &api_;
    Fts5Context *context_;
};

// An FTS5 auxiliary function, called in a full-text query as name(table, arguments...) once for each row the
// query answers; the arguments are those after the table. An error it throws fails the statement with the
// error's description as message.
using FTS5AuxiliaryFunction =
    std::function<DatabaseValue(const FTS5MatchContext &match, const std::vector<DatabaseValue> &arguments)>;

} // namespace vantordb
