#pragma once

#include "platform/foundation/URL.h"

#include <QDBusConnection>

#include <memory>
#include <vector>

namespace appkit::detail {

class OpenURLsObject;

// One process owns the library database and its folder watcher: the first one to claim the session bus
// name "org.lyrafon.Lyrafon". A later launch hands its URLs to that process (OpenURLs(as) on
// "/org/lyrafon/Lyrafon") and ends. Without a session bus every process runs alone.
class SingleInstance {
public:
    static constexpr const char *serviceName = "org.lyrafon.Lyrafon";
    static constexpr const char *objectPath = "/org/lyrafon/Lyrafon";
    static constexpr const char *interfaceName = "org.lyrafon.Lyrafon";

    static std::unique_ptr<SingleInstance> claim(const std::vector<foundation::URL> &urls);
    ~SingleInstance();

    // Whether another process owns the name and this one handed its URLs over (or failed to): it ends then,
    // with status().
    bool handedOver() const noexcept { return handedOver_; }
    int status() const noexcept { return status_; }

private:
    SingleInstance() = default;

    std::unique_ptr<OpenURLsObject> object_;
    bool registered_ = false;
    bool handedOver_ = false;
    int status_ = 0;
};

} // namespace appkit::detail
