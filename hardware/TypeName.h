#pragma once

#include <string>
#include <typeinfo>

namespace halvoria::detail {

// The name of a class without its namespaces ("AudioDevice").
std::string unqualifiedTypeName(const std::type_info &type);

} // namespace halvoria::detail
