#pragma once

#include <memory>

// Counts the living copies of a captured value: every copy adds one, every destruction takes one away, so a
// registration released exactly once leaves the count where it was before, and a double release would take
// it below (besides tripping AddressSanitizer).
class LiveCount {
public:
    class Token {
    public:
        explicit Token(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
        Token(const Token &other) : count_(other.count_) { ++*count_; }
        Token &operator=(const Token &) = delete;
        ~Token() { --*count_; }

    private:
        std::shared_ptr<int> count_;
    };

    Token token() const { return Token(count_); }
    int live() const { return *count_; }

private:
    std::shared_ptr<int> count_ = std::make_shared<int>(0);
};
