#include "hardware/TypeName.h"

#include <cxxabi.h>

#include <cstdlib>

namespace halvoria::detail {

std::string unqualifiedTypeName(const std::type_info &type) {
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
    std::free(demangled);
    const auto separator = name.rfind("::");
    return separator == std::string::npos ? name : name.substr(separator + 2);
}

} // namespace halvoria::detail
