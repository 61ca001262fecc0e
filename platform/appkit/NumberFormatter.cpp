/*
 * Turns numbers into text in QLocale's default locale and parses text back with the same locale.
 * stringForObjectValue picks the integer or the floating-point overload by the Value's type.
 */
#include "platform/appkit/NumberFormatter.h"

#include <QLocale>
#include <QString>

#include <cmath>

namespace appkit {

std::string NumberFormatter::stringFromNumber(double number) const {
    const QLocale locale;
    if (!std::isfinite(number))
        return std::isnan(number) ? "NaN" : (number < 0 ? "-∞" : "∞");
    // A negative number that rounds to nothing is zero, without its sign.
    if (std::round(number * 1000) == 0)
        return locale.toString(0).toStdString();
    QString text = locale.toString(number, 'f', 3);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text.toStdString();
}

std::string NumberFormatter::stringFromNumber(std::int64_t number) const {
    return QLocale().toString(static_cast<qlonglong>(number)).toStdString();
}

std::optional<std::string> NumberFormatter::stringForObjectValue(const foundation::Value &value) const {
    // Integers do not pass through double, so values beyond 2^53 keep every digit.
    if (value.type() == foundation::Value::Type::int64)
        return stringFromNumber(*value.asInt64());
    const std::optional<double> number = value.asDouble();
    return number ? std::optional<std::string>(stringFromNumber(*number)) : std::nullopt;
}

std::optional<foundation::Value> NumberFormatter::objectValueForString(const std::string &string) const {
    bool ok = false;
    const double number = QLocale().toDouble(QString::fromStdString(string), &ok);
    return ok ? std::optional<foundation::Value>(number) : std::nullopt;
}

} // namespace appkit
