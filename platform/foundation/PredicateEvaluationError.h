#pragma once

#include <stdexcept>
#include <string>

namespace foundation {

// Raised when a predicate or an expression is evaluated that the model does not evaluate: only constants,
// key paths, aggregates and the functions "now", "castObject:toType:" (to "NSNumber" or "NSDate"),
// "add:to:" and "from:subtract:" are, since predicates come from files. Its message begins "Error evaluating".
class PredicateEvaluationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace foundation
