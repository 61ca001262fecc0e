#pragma once

#include <map>
#include <string>
#include <string_view>

namespace foundation {

class Bundle {
public:
    // The application's identifier: the prefix of its notification names and queue labels and the
    // name of its data folder.
    static constexpr std::string_view mainBundleIdentifier() noexcept { return "org.lyrafon.Lyrafon"; }
    // The application's name as the user sees it: in window titles, menus and the desktop's lists.
    static constexpr std::string_view mainBundleName() noexcept { return "Lyrafon"; }

    // The identifier followed by "." and the suffix ("org.lyrafon.Lyrafon.collection-changed").
    static std::string identifierWithSuffix(std::string_view suffix) {
        std::string name(mainBundleIdentifier());
        name += '.';
        name += suffix;
        return name;
    }

    // The main bundle's text for the key in a strings table (the default table when none is named). The
    // comment is for translators only. When no installed table translates the key, the value answers when
    // it is not empty, else the key itself.
    static std::string localizedString(std::string_view key, std::string_view comment = {}, std::string_view value = {},
                                       std::string_view table = {});

    // Installs (replacing) the translations of a table: the catalogue of the language the application
    // runs in. Without one, every lookup answers its key or value.
    static void setLocalizedStrings(std::string_view table, std::map<std::string, std::string, std::less<>> strings);
};

} // namespace foundation
