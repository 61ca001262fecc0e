/*
 * Converts between a Dictionary of defaults and its JSON text, using nlohmann::json. Encoding
 * walks the Value tree recursively: byte buffers and dates become one-member objects tagged
 * "$data" and "$date", and a store key with a leading "$" gets that "$" doubled. Decoding first
 * parses with a nesting-depth limit, then walks the JSON back, reading a one-member tagged object
 * as data or a date and undoing the key escape. Problems with values surface as
 * std::invalid_argument when encoding and as std::runtime_error when decoding.
 */
#include "platform/foundation/UserDefaultsFormat.h"

#include <nlohmann/json.hpp>

extern "C" {
#include <libavutil/base64.h>
}

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace foundation::userdefaults {

namespace {

using nlohmann::json;

constexpr std::string_view dataTag = "$data";
constexpr std::string_view dateTag = "$date";

// Keys of the file that begin with "$" are tags; a key of the store that begins with "$" gets another.
std::string escapedKey(const std::string &key) {
    // Example: "$x" is written as "$$x", and decodeObject removes one "$" from any key starting
    // with "$$", so it reads back as "$x". A key such as "x" passes through unchanged.
    return key.starts_with('$') ? "$" + key : key;
}

json encodeValue(const Value &value);

std::string base64(const Data &data) {
    // The limit keeps the encoded length, about four thirds of the size, within the int that
    // av_base64_encode takes for lengths.
    if (data.size() > static_cast<std::size_t>(INT_MAX / 4 * 3 - 4)) {
        throw std::invalid_argument("a byte buffer of " + std::to_string(data.size()) + " bytes is too large");
    }
    const int size = static_cast<int>(data.size());
    std::string text(static_cast<std::size_t>(AV_BASE64_SIZE(size)), '\0');
    if (av_base64_encode(text.data(), static_cast<int>(text.size()), data.bytes(), size) == nullptr) {
        throw std::invalid_argument("the byte buffer cannot be encoded");
    }
    // The buffer sized by AV_BASE64_SIZE has room for a terminating NUL, so the text is cut at its
    // first NUL.
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

json encodeDictionary(const Dictionary &dictionary) {
    json object = json::object();
    for (const auto &[key, value] : dictionary) {
        object[escapedKey(key)] = encodeValue(value);
    }
    return object;
}

json encodeValue(const Value &value) {
    switch (value.type()) {
    case Value::Type::boolean: return *value.asBool();
    case Value::Type::int64: return *value.asInt64();
    // Signed and unsigned integers stay distinct kinds of JSON number here; on reading,
    // decodeValue turns unsigned numbers that fit back into int64.
    case Value::Type::uint64: return *value.asUInt64();
    case Value::Type::real: {
        const double real = *value.asDouble();
        // JSON has no number for infinities or NaN, so such reals are rejected here.
        if (!std::isfinite(real)) {
            throw std::invalid_argument("a real that is not finite cannot be stored");
        }
        return real;
    }
    case Value::Type::string: return *value.asString();
    case Value::Type::data: return json::object({{std::string(dataTag), base64(*value.asData())}});
    case Value::Type::date: {
        const double seconds = value.asDate()->timeIntervalSinceReferenceDate();
        if (!std::isfinite(seconds)) {
            throw std::invalid_argument("a date that is not finite cannot be stored");
        }
        return json::object({{std::string(dateTag), seconds}});
    }
    case Value::Type::array: {
        json array = json::array();
        for (const Value &element : *value.asArray()) {
            array.push_back(encodeValue(element));
        }
        return array;
    }
    case Value::Type::dictionary: return encodeDictionary(*value.asDictionary());
    // Null, UUIDs, URLs, integer sets, errors and other objects end up here. A null inside a
    // container therefore throws, while a null at the top is turned into a removal by setObject.
    default: throw std::invalid_argument("a value of this type cannot be stored: " + value.description());
    }
}

// Thrown from the parser callback so that parsing stops as soon as the depth limit is passed;
// decode turns it into a runtime_error.
struct TooDeep {};

Value decodeValue(const json &node);

Data unbase64(const std::string &text) {
    // The decoder stops at a NUL, which would hide what follows it.
    if (text.find('\0') != std::string::npos || text.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::runtime_error("a byte buffer is not valid base64");
    }
    // Four base64 characters decode to at most three bytes, and the extra three cover text whose
    // length is not a multiple of four. For example, 8 characters get room for 9 bytes.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    const int length = av_base64_decode(bytes.data(), text.c_str(), static_cast<int>(bytes.size()));
    if (length < 0) {
        throw std::runtime_error("a byte buffer is not valid base64");
    }
    bytes.resize(static_cast<std::size_t>(length));
    return Data(std::move(bytes));
}

Value decodeObject(const json &node) {
    // Only an object with exactly one member can be a tag. {"$data": "", "x": 1} falls through to
    // the loop, which throws on its "$data" key.
    if (node.size() == 1) {
        const json::const_iterator only = node.begin();
        const std::string &key = only.key();
        const json &value = only.value();
        if (key == dataTag) {
            if (!value.is_string()) {
                throw std::runtime_error("a byte buffer is not a string");
            }
            return unbase64(value.get_ref<const std::string &>());
        }
        if (key == dateTag) {
            if (!value.is_number()) {
                throw std::runtime_error("a date is not a number");
            }
            // get<double> also accepts integer numbers, so {"$date": 0} reads as a date.
            return Date(value.get<double>());
        }
    }
    Dictionary dictionary;
    for (const auto &[key, value] : node.items()) {
        if (key.starts_with("$$")) {
            dictionary.emplace(key.substr(1), decodeValue(value));
        } else if (key.starts_with('$')) {
            throw std::runtime_error("unknown tag \"" + key + "\"");
        } else {
            dictionary.emplace(key, decodeValue(value));
        }
    }
    return dictionary;
}

Value decodeValue(const json &node) {
    switch (node.type()) {
    case json::value_t::boolean: return node.get<bool>();
    case json::value_t::number_integer: return node.get<std::int64_t>();
    case json::value_t::number_unsigned: {
        // JSON does not say whether a number is signed: those that fit read back as signed.
        const std::uint64_t number = node.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
        return number;
    }
    case json::value_t::number_float: return node.get<double>();
    case json::value_t::string: return node.get<std::string>();
    case json::value_t::array: {
        Array array;
        array.reserve(node.size());
        for (const json &element : node) {
            array.push_back(decodeValue(element));
        }
        return array;
    }
    case json::value_t::object: return decodeObject(node);
    default: throw std::runtime_error(std::string("a value of JSON type ") + node.type_name() + " is not a default");
    }
}

} // namespace

std::string encode(const Dictionary &store) {
    try {
        return encodeDictionary(store).dump(1, '\t');
    } catch (const json::type_error &error) {
        // Text that is not UTF-8.
        throw std::invalid_argument(error.what());
    }
}

Dictionary decode(std::string_view text, int maxNestingDepth) {
    json root;
    try {
        // The callback sees the depth of every parse event and returns true, keeping every
        // element, so its only effect is the nesting limit.
        root = json::parse(text, [maxNestingDepth](int depth, json::parse_event_t, json &) {
            if (depth > maxNestingDepth) {
                throw TooDeep();
            }
            return true;
        });
    } catch (const TooDeep &) {
        throw std::runtime_error("values are nested deeper than " + std::to_string(maxNestingDepth) + " levels");
    } catch (const json::exception &error) {
        throw std::runtime_error(error.what());
    }
    // A valid JSON document that is not an object, such as [] or 3, is rejected before any
    // decoding.
    if (!root.is_object()) {
        throw std::runtime_error(std::string("the file holds a JSON ") + root.type_name() + ", not an object");
    }
    // A root that is a single tagged member decodes to Data or a Date, not a Dictionary, which is
    // why the result is checked again.
    Value store = decodeValue(root);
    if (const Dictionary *dictionary = store.asDictionary()) {
        return *dictionary;
    }
    throw std::runtime_error("the file holds a single tagged value, not a dictionary");
}

} // namespace foundation::userdefaults
