#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace foundation {

namespace detail {

// One argument of a format, reduced to what the conversions need. A string_view refers to the
// caller's argument, which lives until the formatting call returns; made texts are owned.
struct FormatArgument {
    std::variant<std::int64_t, std::uint64_t, double, std::string_view, std::string, const void *> value;
    // The byte width of an integer argument: "%x" of the int -1 prints ffffffff, as in C.
    std::size_t integerWidth = 8;
};

template <typename T>
concept Describable = requires(const T &object) {
    { object.description() } -> std::convertible_to<std::string>;
};

template <typename T>
struct IsSmartPointer : std::false_type {};
template <typename T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};
template <typename T, typename D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

inline FormatArgument textArgument(std::string text) {
    FormatArgument argument;
    argument.value = std::move(text);
    return argument;
}

inline FormatArgument nullArgument() {
    FormatArgument argument;
    argument.value = std::string_view("(null)");
    return argument;
}

std::string describeException(const std::exception_ptr &error);

template <typename T>
FormatArgument makeFormatArgument(const T &value) {
    FormatArgument argument;
    if constexpr (std::is_same_v<T, bool>) {
        argument.value = static_cast<std::int64_t>(value);
        argument.integerWidth = 1;
    } else if constexpr (std::is_enum_v<T>) {
        return makeFormatArgument(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        argument.value = static_cast<std::int64_t>(value);
        argument.integerWidth = sizeof(T);
    } else if constexpr (std::is_integral_v<T>) {
        argument.value = static_cast<std::uint64_t>(value);
        argument.integerWidth = sizeof(T);
    } else if constexpr (std::is_floating_point_v<T>) {
        argument.value = static_cast<double>(value);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        argument.value = std::string_view(value);
    } else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) {
        argument.value = std::string_view(value);
    } else if constexpr (std::is_same_v<T, const char *> || std::is_same_v<T, char *>) {
        if (value == nullptr)
            return nullArgument();
        argument.value = std::string_view(value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return nullArgument();
    } else if constexpr (Describable<T>) {
        return textArgument(value.description());
    } else if constexpr (std::is_same_v<T, std::exception_ptr>) {
        return value ? textArgument(describeException(value)) : nullArgument();
    } else if constexpr (std::is_base_of_v<std::exception, T>) {
        return textArgument(value.what());
    } else if constexpr (IsSmartPointer<T>::value || IsOptional<T>::value) {
        return value ? makeFormatArgument(*value) : nullArgument();
    } else if constexpr (std::is_pointer_v<T>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        if constexpr (Describable<Pointee> || std::is_base_of_v<std::exception, Pointee>) {
            return value ? makeFormatArgument(*value) : nullArgument();
        } else {
            argument.value = static_cast<const void *>(value);
        }
    } else {
        static_assert(sizeof(T) == 0, "no format conversion for this argument type");
    }
    return argument;
}

std::string formatArguments(std::string_view format, std::span<const FormatArgument> arguments);

} // namespace detail

// printf-style formatting as the platform's string formatting and logging do it, type-safe:
// each conversion prints the argument it is given according to that argument's real type.
// - "%@" and "%s" print texts (std::string, string views, C strings), the description() of any
//   object that has one (NSError, Value, URL, UUID, Date, Data, ...) also through pointers,
//   shared_ptr, unique_ptr and optional, the what() of exceptions, and "(null)" for null.
// - Integer conversions (d i u o x X c), floating conversions (f F e E g G a A) and "%p" take
//   flags, width and precision (also "*"); length modifiers (hh h l ll q z j t L) are accepted and
//   ignored, since the argument's type is known. A number given to "%@" prints as a number.
// - "%{public}", "%{private}" and other "{...}" decorations of the logging formats are skipped.
// - "%%" prints "%". A conversion without an argument prints "<missing>"; extra arguments are
//   ignored; an unknown conversion is copied as written.
template <typename... Arguments>
std::string stringWithFormat(std::string_view format, const Arguments &...arguments) {
    if constexpr (sizeof...(Arguments) == 0) {
        return detail::formatArguments(format, {});
    } else {
        const detail::FormatArgument converted[] = {detail::makeFormatArgument(arguments)...};
        return detail::formatArguments(format, converted);
    }
}

} // namespace foundation
