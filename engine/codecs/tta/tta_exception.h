#pragma once

#include "engine/codecs/tta/TTATypes.h"

#include <exception>

namespace tta {

// Every failure of the codec is thrown as this exception; code() tells which.
class tta_exception : public std::exception {
public:
    explicit tta_exception(tta_error code) noexcept : code_(code) {}

    tta_error code() const noexcept { return code_; }
    const char *what() const noexcept override;

private:
    tta_error code_;
};

} // namespace tta
