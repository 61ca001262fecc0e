#pragma once

#include <stdexcept>

// Thrown when a predicate holds a form that LXSQLiteExpression does not translate. The predicate comes
// from the library file, so this fails the evaluation of the one smart playlist that holds it; the
// message names the refused form ("Unknown .function expression: now").
class LXSQLiteExpressionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
