#pragma once

#include <string>
#include <typeinfo>

namespace halvoria::detail {

// The name of a class without its namespaces ("AudioDevice"), valid for the life of the process.
const std::string &unqualifiedTypeName(const std::type_info &type);

// How descriptions of objects of the class begin, before the id in hexadecimal ("<AudioDevice: 0x"),
// valid for the life of the process.
const std::string &descriptionPrefix(const std::type_info &type);

} // namespace halvoria::detail
