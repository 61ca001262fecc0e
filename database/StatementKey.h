#pragma once

#include "database/ColumnConvertible.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace vantordb {

namespace detail {

// The type a key is stored as: every string-like key (literal, pointer, view) is kept as a std::string, so
// that "a", std::string("a") and std::string_view("a") name the same entry.
template <typename T>
using StoredKey = std::conditional_t<StringLikeValue<std::remove_cvref_t<T>>, std::string, std::remove_cvref_t<T>>;

// A key's text in messages: its description() member, a description(key) function found by argument-
// dependent lookup, its own text for strings, or its value in decimal for integers and enumerations.
template <typename T>
std::string describeKey(const T &key) {
    if constexpr (requires {
                      { key.description() } -> std::convertible_to<std::string>;
                  }) {
        return key.description();
    } else if constexpr (requires {
                             { description(key) } -> std::convertible_to<std::string>;
                         }) {
        return description(key);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return key;
    } else if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<std::underlying_type_t<T>>(key));
    } else {
        static_assert(std::is_integral_v<T>, "a statement key needs a description() or a description(key)");
        return std::to_string(key);
    }
}

// type_info::hash_code() hashes the type's name on every call; a lookup per row needs it once per type.
template <typename T>
inline const std::size_t typeHash = typeid(T).hash_code();

template <typename T>
std::size_t keyHash(const T &key) noexcept {
    using Stored = StoredKey<T>;
    std::size_t valueHash;
    if constexpr (std::is_same_v<Stored, std::string>) {
        valueHash = std::hash<std::string_view>{}(std::string_view(key));
    } else {
        valueHash = std::hash<Stored>{}(key);
    }
    return typeHash<Stored> ^ (valueHash + 0x9E3779B97F4A7C15ULL + (valueHash << 6) + (valueHash >> 2));
}

} // namespace detail

// A key of the statement cache: any hashable, equality-comparable value, compared by type and value.
class StatementKey {
public:
    template <typename Key>
    requires(!std::is_same_v<std::remove_cvref_t<Key>, StatementKey>)
        StatementKey(const Key &key) // NOLINT: keys convert implicitly, as the cache's callers pass them bare
        : model_(std::make_shared<const Model<detail::StoredKey<Key>>>(key)), hash_(detail::keyHash(key)) {}

    std::size_t hash() const noexcept { return hash_; }
    std::string description() const { return model_->description(); }

    // Whether this key equals a bare key of any type, without making a StatementKey of it.
    template <typename Key>
    bool matches(const Key &key) const noexcept {
        using Stored = detail::StoredKey<Key>;
        if (model_->type() != typeid(Stored)) {
            return false;
        }
        const Stored &stored = *static_cast<const Stored *>(model_->value());
        if constexpr (std::is_same_v<Stored, std::string>) {
            return stored == std::string_view(key);
        } else {
            return stored == key;
        }
    }

    bool operator==(const StatementKey &other) const noexcept {
        return hash_ == other.hash_ && model_->equals(*other.model_);
    }

    // Hashing and equality that accept bare keys too, so that a lookup needs no StatementKey.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const StatementKey &key) const noexcept { return key.hash(); }
        template <typename Key>
        std::size_t operator()(const Key &key) const noexcept {
            return detail::keyHash(key);
        }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(const StatementKey &lhs, const StatementKey &rhs) const noexcept { return lhs == rhs; }
        template <typename Key>
        bool operator()(const StatementKey &lhs, const Key &rhs) const noexcept {
            return lhs.matches(rhs);
        }
        template <typename Key>
        bool operator()(const Key &lhs, const StatementKey &rhs) const noexcept {
            return rhs.matches(lhs);
        }
    };

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual const std::type_info &type() const noexcept = 0;
        virtual const void *value() const noexcept = 0;
        virtual bool equals(const Concept &other) const noexcept = 0;
        virtual std::string description() const = 0;
    };

    template <typename Stored>
    struct Model final : Concept {
        template <typename Key>
        explicit Model(const Key &key) : stored(key) {}
        const std::type_info &type() const noexcept override { return typeid(Stored); }
        const void *value() const noexcept override { return &stored; }
        bool equals(const Concept &other) const noexcept override {
            return other.type() == typeid(Stored) && *static_cast<const Stored *>(other.value()) == stored;
        }
        std::string description() const override { return detail::describeKey(stored); }
        Stored stored;
    };

    std::shared_ptr<const Concept> model_;
    std::size_t hash_;
};

} // namespace vantordb
