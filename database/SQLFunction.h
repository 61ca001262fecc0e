#pragma once

#include "database/DatabaseValue.h"

#include <concepts>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vantordb {

// A scalar SQL function: the arguments of one call to the result. An error it throws fails the statement
// with the error's description as message.
using SQLScalarFunction = std::function<DatabaseValue(const std::vector<DatabaseValue> &arguments)>;

// An aggregate SQL function, a copyable value. The registered value is the prototype of every group's
// state: each group (and each use of the function within one statement) starts from a copy of it, receives
// step() for each of its rows and answers final() once.
template <typename A>
concept SQLAggregateFunction = std::copy_constructible<A> &&
    requires(A aggregate, const std::vector<DatabaseValue> &arguments) {
    aggregate.step(arguments);
    { aggregate.final() } -> std::convertible_to<DatabaseValue>;
};

// An aggregate that can also run as a window function: inverse() takes out a row that leaves the window and
// value() answers the window's current value.
template <typename A>
concept SQLAggregateWindowFunction = SQLAggregateFunction<A> &&
    requires(A aggregate, const std::vector<DatabaseValue> &arguments) {
    aggregate.inverse(arguments);
    { aggregate.value() } -> std::convertible_to<DatabaseValue>;
};

namespace detail {

// An aggregate function of any type, behind one interface.
class AnyAggregate {
public:
    virtual ~AnyAggregate() = default;
    virtual std::unique_ptr<AnyAggregate> copy() const = 0;
    virtual void step(const std::vector<DatabaseValue> &arguments) = 0;
    virtual DatabaseValue final() = 0;
};

class AnyWindowAggregate : public AnyAggregate {
public:
    virtual void inverse(const std::vector<DatabaseValue> &arguments) = 0;
    virtual DatabaseValue value() = 0;
};

template <SQLAggregateFunction A>
class AggregateOf final : public AnyAggregate {
public:
    explicit AggregateOf(A aggregate) : aggregate_(std::move(aggregate)) {}

    std::unique_ptr<AnyAggregate> copy() const override { return std::make_unique<AggregateOf>(aggregate_); }
    void step(const std::vector<DatabaseValue> &arguments) override { aggregate_.step(arguments); }
    DatabaseValue final() override { return aggregate_.final(); }

private:
    A aggregate_;
};

template <SQLAggregateWindowFunction A>
class WindowAggregateOf final : public AnyWindowAggregate {
public:
    explicit WindowAggregateOf(A aggregate) : aggregate_(std::move(aggregate)) {}

    std::unique_ptr<AnyAggregate> copy() const override { return std::make_unique<WindowAggregateOf>(aggregate_); }
    void step(const std::vector<DatabaseValue> &arguments) override { aggregate_.step(arguments); }
    DatabaseValue final() override { return aggregate_.final(); }
    void inverse(const std::vector<DatabaseValue> &arguments) override { aggregate_.inverse(arguments); }
    DatabaseValue value() override { return aggregate_.value(); }

private:
    A aggregate_;
};

} // namespace detail

} // namespace vantordb
