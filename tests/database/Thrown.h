#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <utility>

// The error of type Error that the block throws; a test failure (and nothing) when it throws nothing or
// something else.
template <typename Error, typename Block>
std::optional<Error> thrownBy(Block &&block) {
    try {
        std::forward<Block>(block)();
    } catch (const Error &error) {
        return error;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "threw another error: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "threw nothing";
    return std::nullopt;
}

// The description of the Error the block throws, or a marker saying it threw none.
template <typename Error, typename Block>
std::string thrownDescription(Block &&block) {
    const std::optional<Error> error = thrownBy<Error>(std::forward<Block>(block));
    return error ? error->description() : std::string("<no such error>");
}
