#include "platform/appkit/PlainText.h"

#include <QTextDocument>

namespace appkit {

QString plainToolTip(const QString &text) {
    // A tool tip is rich text exactly when Qt::mightBeRichText says so.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString plainWindowTitle(const QString &title) {
    // Qt shows a doubled mark as the characters "[*]" themselves.
    QString escaped = title;
    return escaped.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
}

QString plainMnemonicText(const QString &text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace appkit
