#include "database/Database.h"

#include "database/ErrorDescriptions.h"
#include "database/SQLValueConversion.h"

#include "platform/log/Logger.h"

#include <sqlite3.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

namespace vantordb {

namespace {

// The buffer that tokens are copied into; a token that does not fit travels as a string of its own.
constexpr std::size_t tokenBufferCapacity = 512;

// FTS5 holds one reference to the creator as the registration's user data, and one reference to each
// tokenizer it made, until it deletes that tokenizer.
using CreatorReference = std::shared_ptr<FTS5TokenizerCreator>;
using TokenizerReference = std::shared_ptr<FTS5Tokenizer>;

void logFailure(const char *format) noexcept {
    try {
        oslog::Logger::defaultLog().info(format, localizedErrorDescription(std::current_exception()));
    } catch (...) {
        // Logging itself failed (out of memory): nothing is left to report it with.
    }
}

FTS5TokenizationReason tokenizationReason(int flags) noexcept {
    switch (flags) {
    case FTS5_TOKENIZE_DOCUMENT: return FTS5TokenizationReason::document;
    case FTS5_TOKENIZE_QUERY: return FTS5TokenizationReason::query;
    case FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX: return FTS5TokenizationReason::prefix;
    case FTS5_TOKENIZE_AUX: return FTS5TokenizationReason::aux;
    default:
        // FTS5 passes no other value.
        std::fprintf(stderr, "Fatal error: Unexpected FTS5 tokenization flags %d\n", flags);
        std::abort();
    }
}

int createTokenizer(void *userData, const char **argumentTexts, int argumentCount, Fts5Tokenizer **tokenizer) noexcept {
    try {
        std::vector<std::string> arguments;
        arguments.reserve(static_cast<std::size_t>(argumentCount > 0 ? argumentCount : 0));
        for (int i = 0; i < argumentCount; ++i) {
            arguments.emplace_back(argumentTexts[i]);
        }
        const FTS5TokenizerCreator &creator = **static_cast<const CreatorReference *>(userData);
        auto reference = std::make_unique<TokenizerReference>(creator.construct(arguments));
        *tokenizer = reinterpret_cast<Fts5Tokenizer *>(reference.release());
        return SQLITE_OK;
    } catch (...) {
        logFailure("Error constructing FTS5 tokenizer: %{public}@");
        return SQLITE_ERROR;
    }
}

void deleteTokenizer(Fts5Tokenizer *tokenizer) noexcept {
    delete reinterpret_cast<TokenizerReference *>(tokenizer);
}

using TokenCallback = int (*)(void *context, int flags, const char *token, int length, int start, int end);

int tokenize(Fts5Tokenizer *handle, void *context, int flags, const char *text, int textLength,
             TokenCallback reportToken) noexcept {
    try {
        FTS5Tokenizer &tokenizer = **reinterpret_cast<TokenizerReference *>(handle);
        tokenizer.setText(textLength > 0 ? std::string_view(text, static_cast<std::size_t>(textLength))
                                         : std::string_view(),
                          tokenizationReason(flags));
        std::array<std::uint8_t, tokenBufferCapacity> buffer;
        while (tokenizer.advance()) {
            // The protocol carries neither positions nor synonyms: each token spans itself alone.
            std::optional<std::size_t> copied;
            try {
                copied = tokenizer.copyCurrentToken(buffer.data(), buffer.size());
            } catch (...) {
                // A token that does not fit is expected to throw; it is asked for as a string below.
            }
            int result;
            // A count beyond the buffer would read past it: such a token is asked for as a string as well.
            if (copied && *copied <= buffer.size()) {
                const int length = static_cast<int>(*copied);
                result = reportToken(context, 0, reinterpret_cast<const char *>(buffer.data()), length, 0, length);
            } else {
                const std::optional<std::string> token = tokenizer.currentToken();
                if (!token) {
                    continue;
                }
                if (token->size() > INT_MAX) {
                    return SQLITE_TOOBIG;
                }
                const int length = static_cast<int>(token->size());
                result = reportToken(context, 0, token->data(), length, 0, length);
            }
            if (result != SQLITE_OK) {
                return result;
            }
        }
        return SQLITE_OK;
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    } catch (...) {
        logFailure("Error running FTS5 tokenizer: %{public}@");
        return SQLITE_ERROR;
    }
}

void releaseCreator(void *userData) noexcept {
    delete static_cast<CreatorReference *>(userData);
}

// FTS5's programming interface, asked for anew each time: its function fts5() writes the address into the
// pointer bound to its argument.
fts5_api *fts5Interface(const Database &database) {
    static constexpr char sql[] = "SELECT fts5(?1);";
    const std::shared_ptr<Statement> statement = database.prepare(sql);
    fts5_api *api = nullptr;
    if (sqlite3_bind_pointer(statement->handle(), 1, &api, "fts5_api_ptr", nullptr) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromStatement("Error binding FTS5 API pointer", statement->handle());
    }
    if (sqlite3_step(statement->handle()) != SQLITE_ROW) {
        throw SQLiteError::takingDescriptionFromStatement("Error retrieving FTS5 API pointer", statement->handle());
    }
    if (api == nullptr) {
        throw DatabaseError("FTS5 not available");
    }
    return api;
}

// Auxiliary functions: FTS5 holds the function as the registration's user data until the connection closes.

void checkFTS5(int result, const char *message) {
    if (result != SQLITE_OK) {
        throw SQLiteError(message, result);
    }
}

void callAuxiliaryFunction(const Fts5ExtensionApi *api, Fts5Context *context, sqlite3_context *result, int count,
                           sqlite3_value **values) noexcept {
    try {
        const auto &function = *static_cast<const FTS5AuxiliaryFunction *>(api->xUserData(context));
        setResult(result, function(FTS5MatchContext(*api, context), databaseValues(count, values)));
    } catch (...) {
        setResultError(result);
    }
}

void destroyAuxiliaryFunction(void *function) noexcept {
    delete static_cast<FTS5AuxiliaryFunction *>(function);
}

} // namespace

// Kept as the query's auxiliary data of the function, so that only a query's first row reads them.
struct FTS5MatchContext::Totals {
    std::int64_t rows = 0;
    std::int64_t tokens = 0;
};

int FTS5MatchContext::phraseCount() const {
    return api_.xPhraseCount(context_);
}

int FTS5MatchContext::phraseSize(int phrase) const {
    return api_.xPhraseSize(context_, phrase);
}

std::string_view FTS5MatchContext::queryToken(int phrase, int token) const {
    const char *text = nullptr;
    int size = 0;
    checkFTS5(api_.xQueryToken(context_, phrase, token, &text, &size), "Error reading FTS5 query token");
    return {text, static_cast<std::size_t>(size)};
}

std::string_view FTS5MatchContext::instanceToken(int instance, int token) const {
    const char *text = nullptr;
    int size = 0;
    checkFTS5(api_.xInstToken(context_, instance, token, &text, &size), "Error reading FTS5 instance token");
    return {text, static_cast<std::size_t>(size)};
}

int FTS5MatchContext::instanceCount() const {
    int count = 0;
    checkFTS5(api_.xInstCount(context_, &count), "Error counting FTS5 phrase instances");
    return count;
}

std::int64_t FTS5MatchContext::rowCount() const {
    return totals().rows;
}

std::int64_t FTS5MatchContext::tokenCount() const {
    return totals().tokens;
}

const FTS5MatchContext::Totals &FTS5MatchContext::totals() const {
    if (const auto *totals = static_cast<const Totals *>(api_.xGetAuxdata(context_, 0))) {
        return *totals;
    }
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    checkFTS5(api_.xRowCount(context_, &rows), "Error reading FTS5 row count");
    checkFTS5(api_.xColumnTotalSize(context_, -1, &tokens), "Error reading FTS5 token count");
    // FTS5 owns the data from here on: it frees it with the query, or at once when it cannot keep it.
    auto *totals = new Totals{rows, tokens};
    checkFTS5(api_.xSetAuxdata(context_, totals, [](void *data) { delete static_cast<Totals *>(data); }),
              "Error keeping FTS5 totals");
    return *totals;
}

void Database::addFTS5AuxiliaryFunction(const std::string &name, FTS5AuxiliaryFunction function) {
    fts5_api *api = fts5Interface(*this);
    auto box = std::make_unique<FTS5AuxiliaryFunction>(std::move(function));
    if (api->xCreateFunction(api, name.c_str(), box.get(), callAuxiliaryFunction, destroyAuxiliaryFunction) !=
        SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Error creating FTS5 auxiliary function", handle());
    }
    box.release();
}

void Database::addTokenizer(const std::string &name, std::shared_ptr<FTS5TokenizerCreator> creator) {
    fts5_api *api = fts5Interface(*this);
    // FTS5 copies the record.
    fts5_tokenizer record{createTokenizer, deleteTokenizer, tokenize};
    auto reference = std::make_unique<CreatorReference>(std::move(creator));
    if (api->xCreateTokenizer(api, name.c_str(), reference.get(), &record, releaseCreator) != SQLITE_OK) {
        // FTS5 took no reference: the unique_ptr gives it back.
        throw SQLiteError::takingDescriptionFromDatabase("Error creating FTS5 tokenizer", handle());
    }
    reference.release();
}

} // namespace vantordb
