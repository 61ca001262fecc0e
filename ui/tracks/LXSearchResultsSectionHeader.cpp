/*
 * Builds the bold one-line caption of a results band and computes its localized count text. text()
 * picks the singular, plural or bare pattern for the section and fills the count in as the shared
 * decimal formatter writes it.
 */
#include "ui/tracks/LXSearchResultsSectionHeader.h"

#include "app/LXFormatters.h"

#include "platform/appkit/Font.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Value.h"

#include <QHBoxLayout>

LXSearchResultsSectionHeader::LXSearchResultsSectionHeader(QWidget *parent) : appkit::CollectionViewElement(parent) {
    textField_ = appkit::TextField::labelWithString({});
    textField_->setTextFont(appkit::Font::boldSystemFont(appkit::Font::systemFontSize()));
    auto *layout = new QHBoxLayout(this);
    // The label is inset 10 points on either side, stretches over the rest of the width and is
    // centred vertically.
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(textField_, 1, Qt::AlignVCenter);
}

std::string LXSearchResultsSectionHeader::text(LXSearchResultsSection section, std::int64_t count) {
    struct Texts {
        const char *one;
        const char *other;
        const char *bare;
    };
    static constexpr Texts texts[] = {{"%@ Track", "%@ Tracks", "Tracks"},
                                      {"%@ Album", "%@ Albums", "Albums"},
                                      {"%@ Artist", "%@ Artists", "Artists"}};
    // Indexed by the section's value, so the rows must follow the enum's order: track, album,
    // artist.
    const Texts &chosen = texts[static_cast<int>(section)];
    const std::optional<std::string> formatted =
        sharedDecimalNumberFormatter().stringForObjectValue(foundation::Value(count));
    if (!formatted)
        return foundation::Bundle::localizedString(chosen.bare, "Search results section header");
    // Only a count of exactly 1 takes the singular: 1 gives "%@ Album", while 0 and 2 give "%@
    // Albums".
    return foundation::stringWithFormat(
        foundation::Bundle::localizedString(count == 1 ? chosen.one : chosen.other, "Search results section header"),
        *formatted);
}
