#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantordb {

// Why FTS5 asks for text to be split.
enum class FTS5TokenizationReason {
    document, // a document being stored or deleted (FTS5_TOKENIZE_DOCUMENT)
    query,    // a query term (FTS5_TOKENIZE_QUERY)
    prefix,   // a query term followed by * (FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX)
    aux,      // text split for an auxiliary function (FTS5_TOKENIZE_AUX)
};

// A tokenizer for FTS5 full-text tables, registered with Database::addTokenizer<T>(name). A tokenizer class
// is also constructible from the arguments that follow the tokenizer's name in the table's tokenize option,
// `T(const std::vector<std::string> &arguments)`; a constructor that throws makes FTS5 refuse the table.
// FTS5 makes one tokenizer per table that uses it and reuses it for every document and query of the table.
class FTS5Tokenizer {
public:
    virtual ~FTS5Tokenizer() = default;

    // Hands over the text to split; the tokenizer starts before its first token. The text is FTS5's own bytes,
    // valid until the next setText: it is usually UTF-8, but SQLite does not guarantee that stored text is.
    virtual void setText(std::string_view text, FTS5TokenizationReason reason) = 0;
    // Moves to the next token; false when there is none.
    virtual bool advance() = 0;
    // The current token, or nothing.
    virtual std::optional<std::string> currentToken() = 0;
    // Writes the current token's bytes into the buffer and answers their count, which must not exceed the
    // capacity; throws when it cannot (the token does not fit, for one). Then currentToken() is asked instead.
    virtual std::size_t copyCurrentToken(std::uint8_t *buffer, std::size_t capacity) = 0;
};

template <typename T>
concept FTS5TokenizerClass = std::derived_from<T, FTS5Tokenizer> && std::constructible_from < T,
        const std::vector<std::string>
& > ;

} // namespace vantordb
