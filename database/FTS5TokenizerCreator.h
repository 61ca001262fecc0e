#pragma once

#include "database/FTS5Tokenizer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantordb {

// What one tokenizer registration hands to FTS5 as its user data: the way to make a tokenizer from the
// arguments of a table's tokenize option. FTS5 keeps it until the connection closes.
class FTS5TokenizerCreator {
public:
    using Construct = std::function<std::shared_ptr<FTS5Tokenizer>(const std::vector<std::string> &arguments)>;

    explicit FTS5TokenizerCreator(Construct construct) : construct(std::move(construct)) {}

    const Construct construct;
};

} // namespace vantordb
