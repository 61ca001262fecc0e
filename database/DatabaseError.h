/*
 * Declares the exception that carries a message, optional details, and a combined text built once
 * and returned by what().
 */
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace vantordb {

// Thrown when one of the layer's own checks failed.
class DatabaseError : public std::exception {
public:
    explicit DatabaseError(std::string message, std::optional<std::string> details = std::nullopt);

    const std::string &message() const noexcept { return message_; }
    const std::optional<std::string> &details() const noexcept { return details_; }

    // message, or message: details
    const std::string &description() const noexcept { return description_; }
    // errorDescription and failureReason give the message and the details alone, not the combined
    // description.
    const std::string &errorDescription() const noexcept { return message_; }
    const std::optional<std::string> &failureReason() const noexcept { return details_; }

    const char *what() const noexcept override { return description_.c_str(); }

private:
    std::string message_;
    std::optional<std::string> details_;
    // Kept as a member so the pointer that what() returns stays valid for as long as the exception
    // lives.
    std::string description_;
};

} // namespace vantordb
