#pragma once

#include <string>
#include <string_view>

namespace foundation {

class Bundle {
public:
    // The application's identifier: the prefix of its notification names and queue labels and the
    // name of its data folder.
    static constexpr std::string_view mainBundleIdentifier() noexcept { return "org.lyrafon.Lyrafon"; }

    // The identifier followed by "." and the suffix ("org.lyrafon.Lyrafon.collection-changed").
    static std::string identifierWithSuffix(std::string_view suffix) {
        std::string name(mainBundleIdentifier());
        name += '.';
        name += suffix;
        return name;
    }
};

} // namespace foundation
