#pragma once

#include "platform/appkit/CollectionViewElement.h"
#include "platform/appkit/TextField.h"

#include <QPointer>

#include <cstdint>
#include <string>

// The sections of the search results, in the order they are shown.
enum class LXSearchResultsSection : int { track = 0, album = 1, artist = 2 };

// The caption above each band of the search results: one line giving the count of its results. Its text is
// set by the results controller. Main thread only.
class LXSearchResultsSectionHeader : public appkit::CollectionViewElement {
public:
    static constexpr const char *identifier = "LXSearchResultsSectionHeader";

    explicit LXSearchResultsSectionHeader(QWidget *parent = nullptr);

    appkit::TextField *textField() const { return textField_; }

    // "1 Track", "1,234 Tracks", "0 Albums": the count formatted for the user's locale (singular for exactly
    // one), or the bare plural when the count cannot be formatted.
    static std::string text(LXSearchResultsSection section, std::int64_t count);

private:
    QPointer<appkit::TextField> textField_;
};
