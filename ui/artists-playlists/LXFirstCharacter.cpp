/*
 * Finds the first grapheme cluster of UTF-8 text by decoding it to a QString and asking Qt's
 * boundary finder where it ends.
 */
#include "ui/artists-playlists/LXFirstCharacter.h"

#include <QString>
#include <QTextBoundaryFinder>

std::optional<std::string> firstCharacter(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    const qsizetype end = finder.toNextBoundary();
    // If no boundary is found (end is -1), the whole string is kept.
    return (end > 0 ? string.left(end) : string).toStdString();
}
