/*
 * Interprets a printf-style format against FormatArgument values already converted from the
 * caller's arguments. run copies literal text and passes each '%' to conversion. conversion parses
 * decorations, flags, width, precision and length modifiers into a Conversion, takes the next
 * argument and hands both to render. render dispatches on the argument's stored type: numbers go
 * to snprintf with a rebuilt pattern, while texts are cut and padded here.
 */
#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace foundation::detail {

namespace {

// Bounds on width and precision, so that a stray digit run in a format cannot ask for gigabytes.
constexpr int kMaximumField = 4096;

// One parsed conversion; flags keeps the characters as written, so they can be handed back to
// snprintf.
struct Conversion {
    std::string flags;
    std::optional<int> width;
    std::optional<int> precision;
    char conversion = 0;
};

class Formatter {
public:
    Formatter(std::string_view format, std::span<const FormatArgument> arguments)
        : format_(format), arguments_(arguments) {}

    std::string run() {
        std::size_t i = 0;
        while (i < format_.size()) {
            std::size_t percent = format_.find('%', i);
            out_.append(format_.substr(i, percent == std::string_view::npos ? std::string_view::npos : percent - i));
            if (percent == std::string_view::npos)
                break;
            i = conversion(percent);
        }
        return std::move(out_);
    }

private:
    // Arguments are consumed strictly in order, including those taken by '*'; the result is null
    // once the span is used up.
    const FormatArgument *nextArgument() { return next_ < arguments_.size() ? &arguments_[next_++] : nullptr; }

    // Reads "*" or digits for a width or precision.
    std::optional<int> field(std::size_t &i) {
        if (i < format_.size() && format_[i] == '*') {
            ++i;
            const FormatArgument *argument = nextArgument();
            if (argument == nullptr)
                return std::nullopt;
            // A '*' argument that is neither a signed nor an unsigned integer leaves the field at
            // 0.
            std::int64_t value = 0;
            if (auto integer = std::get_if<std::int64_t>(&argument->value))
                value = *integer;
            else if (auto unsignedInteger = std::get_if<std::uint64_t>(&argument->value))
                value = static_cast<std::int64_t>(std::min<std::uint64_t>(*unsignedInteger, kMaximumField));
            // Clamped to ±4096: a width of 1000000000 from an argument becomes 4096, and a
            // negative value later means left-justify.
            return static_cast<int>(std::clamp<std::int64_t>(value, -kMaximumField, kMaximumField));
        }
        int value = 0;
        bool any = false;
        while (i < format_.size() && format_[i] >= '0' && format_[i] <= '9') {
            // Saturates at each digit, so '%99999d' reads as width 4096 without overflowing int.
            value = std::min(value * 10 + (format_[i] - '0'), kMaximumField);
            any = true;
            ++i;
        }
        return any ? std::optional<int>(value) : std::nullopt;
    }

    // Formats the conversion that starts at the '%' at `start`; answers where the text goes on.
    std::size_t conversion(std::size_t start) {
        std::size_t i = start + 1;
        // Skips every '{...}' group, so '%{public}s' continues at the flag position. An unclosed
        // '{' ends the skipping and is later read as an unknown conversion.
        while (i < format_.size() && format_[i] == '{') {
            std::size_t close = format_.find('}', i);
            if (close == std::string_view::npos)
                break;
            i = close + 1;
        }
        Conversion spec;
        while (i < format_.size() && std::string_view("-+ #0'").find(format_[i]) != std::string_view::npos)
            spec.flags += format_[i++];
        spec.width = field(i);
        // A negative '*' width means left-justify with its magnitude: width -5 becomes flag '-'
        // plus width 5.
        if (spec.width && *spec.width < 0) {
            spec.flags += '-';
            spec.width = -*spec.width;
        }
        if (i < format_.size() && format_[i] == '.') {
            ++i;
            // A '.' without digits is precision 0, as in C; a negative '*' precision counts as
            // none.
            spec.precision = field(i).value_or(0);
            if (*spec.precision < 0)
                spec.precision.reset();
        }
        // Length modifiers are dropped, since the argument's own type decides the printf length.
        while (i < format_.size() && std::string_view("hlqLzjt").find(format_[i]) != std::string_view::npos)
            ++i;
        // A format that ends inside a conversion is copied from the '%' onward, and no argument is
        // consumed.
        if (i >= format_.size()) {
            out_.append(format_.substr(start));
            return format_.size();
        }
        spec.conversion = format_[i++];
        if (spec.conversion == '%') {
            out_ += '%';
            return i;
        }
        // An unknown conversion character is copied together with everything parsed before it and
        // takes no argument, though any '*' arguments already read stay consumed.
        if (std::string_view("diouxXcfFeEgGaAsS@p").find(spec.conversion) == std::string_view::npos) {
            out_.append(format_.substr(start, i - start));
            return i;
        }
        const FormatArgument *argument = nextArgument();
        if (argument == nullptr)
            out_ += "<missing>";
        else
            render(spec, *argument);
        return i;
    }

    // Rebuilds the pattern from the parsed parts: flags '-', width 8, precision 2 and 'f' give
    // '%-8.2f'. A 128-byte buffer holds most output. When snprintf reports a longer length, a
    // second call fills a string of that length plus one byte for the terminator, which is then
    // dropped. A negative result appends nothing.
    void printf(const Conversion &spec, std::string_view lengthAndConversion, auto value) {
        std::string pattern = "%" + spec.flags;
        if (spec.width)
            pattern += std::to_string(*spec.width);
        if (spec.precision)
            pattern += "." + std::to_string(*spec.precision);
        pattern += lengthAndConversion;
        char buffer[128];
        int length = std::snprintf(buffer, sizeof buffer, pattern.c_str(), value);
        if (length < 0)
            return;
        if (static_cast<std::size_t>(length) < sizeof buffer) {
            out_.append(buffer, static_cast<std::size_t>(length));
            return;
        }
        std::string large(static_cast<std::size_t>(length) + 1, '\0');
        std::snprintf(large.data(), large.size(), pattern.c_str(), value);
        large.pop_back();
        out_ += large;
    }

    // Text with the precision as a byte limit (not splitting a UTF-8 sequence) and the width as padding.
    void text(const Conversion &spec, std::string_view value) {
        // Cuts at the precision in bytes, then steps back over continuation bytes so the cut falls
        // before a lead byte: 'é' (C3 A9) with precision 1 keeps nothing.
        if (spec.precision && value.size() > static_cast<std::size_t>(*spec.precision)) {
            std::size_t end = static_cast<std::size_t>(*spec.precision);
            while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
                --end;
            value = value.substr(0, end);
        }
        std::size_t padding = spec.width && static_cast<std::size_t>(*spec.width) > value.size()
                                  ? static_cast<std::size_t>(*spec.width) - value.size()
                                  : 0;
        bool left = spec.flags.find('-') != std::string::npos;
        if (!left)
            out_.append(padding, ' ');
        out_.append(value);
        if (left)
            out_.append(padding, ' ');
    }

    // Used when a double meets a non-floating conversion such as '%@'. to_chars without a format
    // gives the shortest text that reads back to the same double, so 0.1 prints as 0.1.
    static std::string shortest(double value) {
        if (std::isnan(value))
            return "nan";
        if (std::isinf(value))
            return value < 0 ? "-inf" : "inf";
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }

    static bool isIntegerConversion(char c) { return std::string_view("diouxXc").find(c) != std::string_view::npos; }
    static bool isFloatingConversion(char c) { return std::string_view("fFeEgGaA").find(c) != std::string_view::npos; }

    // The signed value is masked to the argument's byte width before the unsigned conversions:
    // '%x' of an int8_t -1 gives ff, and of an int -1 gives ffffffff.
    void renderSigned(const Conversion &spec, std::int64_t value, std::size_t width) {
        char c = spec.conversion;
        if (c == 'd' || c == 'i')
            printf(spec, "lld", static_cast<long long>(value));
        else if (c == 'c')
            text(spec, std::string(1, static_cast<char>(value)));
        else if (isIntegerConversion(c))
            renderUnsigned(spec, static_cast<std::uint64_t>(value) & mask(width));
        else if (isFloatingConversion(c))
            printf(spec, std::string(1, c), static_cast<double>(value));
        else if (c == 'p')
            pointer(spec, static_cast<std::uintptr_t>(value));
        else
            text(spec, std::to_string(value));
    }

    // Reached directly for unsigned arguments, which are already masked, and from renderSigned for
    // o, u, x and X; 'd' and 'i' print the value as unsigned here.
    void renderUnsigned(const Conversion &spec, std::uint64_t value) {
        char c = spec.conversion;
        if (c == 'd' || c == 'i' || c == 'u')
            printf(spec, "llu", static_cast<unsigned long long>(value));
        else if (c == 'o' || c == 'x' || c == 'X')
            printf(spec, std::string("ll") + c, static_cast<unsigned long long>(value));
        else if (c == 'c')
            text(spec, std::string(1, static_cast<char>(value)));
        else if (isFloatingConversion(c))
            printf(spec, std::string(1, c), static_cast<double>(value));
        else if (c == 'p')
            pointer(spec, static_cast<std::uintptr_t>(value));
        else
            text(spec, std::to_string(value));
    }

    // Prints the address as 0x-prefixed hex through text, so only the width and the '-' flag take
    // effect and any precision is dropped.
    void pointer(const Conversion &spec, std::uintptr_t value) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
        text(Conversion{spec.flags, spec.width, std::nullopt, 's'}, buffer);
    }

    // All ones for widths of 8 or more, since shifting a 64-bit value by 64 is undefined; width 2
    // gives 0xFFFF.
    static std::uint64_t mask(std::size_t width) { return width >= 8 ? ~0ULL : (1ULL << (width * 8)) - 1; }

    // Chooses by stored type first and by conversion second, so '%d' of a text prints the text and
    // '%s' of an integer prints its decimal digits.
    void render(const Conversion &spec, const FormatArgument &argument) {
        char c = spec.conversion;
        if (auto value = std::get_if<std::int64_t>(&argument.value)) {
            renderSigned(spec, *value, argument.integerWidth);
        } else if (auto value = std::get_if<std::uint64_t>(&argument.value)) {
            renderUnsigned(spec, *value & mask(argument.integerWidth));
        } else if (auto value = std::get_if<double>(&argument.value)) {
            if (isFloatingConversion(c))
                printf(spec, std::string(1, c), *value);
            else
                text(spec, shortest(*value));
        } else if (auto value = std::get_if<const void *>(&argument.value)) {
            // A null pointer prints '(null)' only for text conversions; '%p' of null prints 0x0.
            if (*value == nullptr && (c == '@' || c == 's' || c == 'S'))
                text(spec, "(null)");
            else
                pointer(spec, reinterpret_cast<std::uintptr_t>(*value));
        } else if (auto value = std::get_if<std::string>(&argument.value)) {
            text(spec, *value);
        } else {
            text(spec, std::get<std::string_view>(argument.value));
        }
    }

    std::string_view format_;
    std::span<const FormatArgument> arguments_;
    std::size_t next_ = 0;
    std::string out_;
};

} // namespace

// Rethrows to reach the stored exception; an exception not derived from std::exception yields
// fixed text.
std::string describeException(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return exception.what();
    } catch (...) {
        return "unknown exception";
    }
}

std::string formatArguments(std::string_view format, std::span<const FormatArgument> arguments) {
    return Formatter(format, arguments).run();
}

} // namespace foundation::detail
