#pragma once

#include "database/VirtualTableModule.h"

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantordb {

// What one module registration hands to SQLite as the module's user data: the way to make a module object,
// and the C module record SQLite calls through, which lives as long as this object. SQLite releases it when
// the module is removed or replaced and no table still uses it, or when the connection closes.
class VirtualTableModuleClientData {
public:
    using Construct =
        std::function<std::shared_ptr<VirtualTableModule>(const std::vector<std::string> &arguments, bool create)>;

    // An eponymous-only module has neither create nor destroy.
    VirtualTableModuleClientData(Construct construct, bool eponymousOnly);

    const Construct construct;
    const std::unique_ptr<sqlite3_module> module;
};

} // namespace vantordb
