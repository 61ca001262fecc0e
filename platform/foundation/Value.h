#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

namespace foundation {

class NSError;
class Value;

using Array = std::vector<Value>;
// Ordered so that descriptions and comparisons do not depend on hashing.
using Dictionary = std::map<std::string, Value, std::less<>>;
using Int64Set = std::set<std::int64_t>;

namespace detail {
std::string describeUnknownObject(const std::type_info &type, const void *object);
}

// An object of any class, held by shared ownership and compared by identity: the slot for payloads
// that have no Value form of their own (a playable item in a notification's user info, say).
class AnyObject {
public:
    template <typename T>
    explicit AnyObject(std::shared_ptr<T> object)
        : pointer_(std::const_pointer_cast<std::remove_const_t<T>>(std::move(object))),
          type_(&typeid(std::remove_const_t<T>)), isConst_(std::is_const_v<T>), describe_(&describe<T>) {}

    // The object when it is a T (exactly, not a base or derived class), otherwise null. An object
    // stored as const is only handed out as const.
    template <typename T>
    std::shared_ptr<T> get() const {
        if (*type_ != typeid(std::remove_const_t<T>) || (isConst_ && !std::is_const_v<T>))
            return nullptr;
        return std::static_pointer_cast<T>(pointer_);
    }

    const void *identity() const noexcept { return pointer_.get(); }
    const std::type_info &type() const noexcept { return *type_; }
    std::string description() const { return describe_(pointer_.get()); }

    bool operator==(const AnyObject &other) const noexcept { return pointer_ == other.pointer_; }

private:
    template <typename T>
    static std::string describe(const void *object) {
        using Plain = std::remove_const_t<T>;
        if constexpr (requires(const Plain &o) {
                          { o.description() } -> std::convertible_to<std::string>;
                      }) {
            if (object != nullptr)
                return static_cast<const Plain *>(object)->description();
        }
        return detail::describeUnknownObject(typeid(Plain), object);
    }

    std::shared_ptr<void> pointer_;
    const std::type_info *type_;
    bool isConst_;
    std::string (*describe_)(const void *);
};

// A dynamically typed value: the values of error user info, notification user info and other
// structured data. Containers are immutable and shared, so copying a Value is cheap; to change a
// container, copy it out, change the copy and make a new Value of it.
//
// The change info of the library's notifications is a Dictionary from table name to a Dictionary
// from change kind to an Int64Set of row ids.
class Value {
public:
    enum class Type {
        null,
        boolean,
        int64,
        uint64,
        real,
        string,
        data,
        date,
        uuid,
        url,
        array,
        dictionary,
        int64Set,
        error,
        object
    };

    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool value) noexcept : storage_(value) {}
    template <typename T>
    requires std::signed_integral<T> &&(!std::same_as<T, char>)Value(T value) noexcept
        : storage_(static_cast<std::int64_t>(value)) {}
    template <typename T>
    requires std::unsigned_integral<T> &&(!std::same_as<T, bool>)Value(T value) noexcept
        : storage_(static_cast<std::uint64_t>(value)) {}
    Value(double value) noexcept : storage_(value) {}
    Value(float value) noexcept : storage_(static_cast<double>(value)) {}
    Value(std::string value) noexcept : storage_(std::move(value)) {}
    Value(std::string_view value) : storage_(std::string(value)) {}
    Value(const char *value) : storage_(std::string(value)) {}
    Value(Data value) : storage_(std::make_shared<const Data>(std::move(value))) {}
    Value(Date value) noexcept : storage_(value) {}
    Value(UUID value) noexcept : storage_(value) {}
    Value(URL value) : storage_(std::make_shared<const URL>(std::move(value))) {}
    Value(Array value) : storage_(std::make_shared<const Array>(std::move(value))) {}
    Value(Dictionary value) : storage_(std::make_shared<const Dictionary>(std::move(value))) {}
    Value(Int64Set value) : storage_(std::make_shared<const Int64Set>(std::move(value))) {}
    // A null error pointer makes a null Value.
    Value(std::shared_ptr<NSError> error) noexcept;
    Value(AnyObject object) noexcept : storage_(std::move(object)) {}

    template <typename T>
    static Value object(std::shared_ptr<T> object) {
        return object ? Value(AnyObject(std::move(object))) : Value();
    }

    Type type() const noexcept { return static_cast<Type>(storage_.index()); }
    bool isNull() const noexcept { return type() == Type::null; }

    // Numbers convert among themselves where the value is exactly representable; a bool is not a number.
    std::optional<bool> asBool() const noexcept;
    std::optional<std::int64_t> asInt64() const noexcept;
    std::optional<std::uint64_t> asUInt64() const noexcept;
    std::optional<double> asDouble() const noexcept;

    // Null when the value is of another type.
    const std::string *asString() const noexcept { return std::get_if<std::string>(&storage_); }
    const Data *asData() const noexcept { return shared<Data>(); }
    const Date *asDate() const noexcept { return std::get_if<Date>(&storage_); }
    const UUID *asUUID() const noexcept { return std::get_if<UUID>(&storage_); }
    const URL *asURL() const noexcept { return shared<URL>(); }
    const Array *asArray() const noexcept { return shared<Array>(); }
    const Dictionary *asDictionary() const noexcept { return shared<Dictionary>(); }
    const Int64Set *asInt64Set() const noexcept { return shared<Int64Set>(); }
    std::shared_ptr<NSError> asError() const noexcept;
    const AnyObject *asAnyObject() const noexcept { return std::get_if<AnyObject>(&storage_); }
    template <typename T>
    std::shared_ptr<T> asObject() const {
        const AnyObject *object = asAnyObject();
        return object ? object->get<T>() : nullptr;
    }

    // Strings print as they are at the top level and quoted inside containers; dictionaries as
    // "{key = value, ...}", arrays as "(a, b)", sets as "{(1, 2)}", null as "<null>".
    std::string description() const;

    // Same type and equal contents; containers compare deeply, errors by domain, code and user
    // info, objects by identity.
    bool operator==(const Value &other) const;

private:
    template <typename T>
    const T *shared() const noexcept {
        auto pointer = std::get_if<std::shared_ptr<const T>>(&storage_);
        return pointer ? pointer->get() : nullptr;
    }
    void describe(std::string &out, bool nested) const;

    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, std::shared_ptr<const Data>,
                 Date, UUID, std::shared_ptr<const URL>, std::shared_ptr<const Array>,
                 std::shared_ptr<const Dictionary>, std::shared_ptr<const Int64Set>, std::shared_ptr<NSError>,
                 AnyObject>
        storage_;
    static_assert(
        std::variant_size_v<decltype(storage_)> == static_cast<std::size_t>(Type::object) + 1 &&
            std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(Type::date), decltype(storage_)>, Date>,
        "Type must list the alternatives of storage_ in order");
};

// The description of a dictionary as Value prints it: "{key = value, ...}".
std::string describe(const Dictionary &dictionary);

} // namespace foundation
