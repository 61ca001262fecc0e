/*
 * Turns the text of a Xiph or APE field into a model value through the shared table, and writes
 * back only what changed. readField picks its rule from the row's kind. writeFields compares the
 * tag's own reading with the model in three passes: the rows before kFirstReplayGainField, then
 * the string entries of the model's additional metadata, then the ReplayGain rows. An additional
 * entry named like a ReplayGain row forces that row to be written again afterwards, so the row's
 * text is the last one passed to set for that name.
 */
#include "engine/files/XiphFields.h"

#include <set>

namespace kmr::tags {

// A linear scan over the table rows that returns the first row whose name matches.
const Field *fieldNamed(std::string_view name) {
    for (const Field &field : kFields) {
        if (equalsIgnoringCase(name, field.name))
            return &field;
    }
    return nullptr;
}

void readField(KMRAudioMetadata &self, const Field &field, std::string_view text) {
    switch (field.kind) {
    case FieldKind::text: self.setObject(std::string(text), field.key); break;
    // A text without a leading integer reads as 0. For example, "abc" stores 0 under the row's
    // key.
    case FieldKind::integer: self.setObject(leadingInteger(text).value_or(0), field.key); break;
    case FieldKind::numberWithTotal: {
        // The total is kept, and a number that is no number ("A1") is not read as 0, so that writing
        // the model back does not turn it into "0".
        const NumberPair pair = numberPair(text, [](std::string_view part) { return leadingInteger(part); });
        if (pair.number)
            self.setObject(*pair.number, field.key);
        if (pair.total)
            self.setObject(*pair.total, field.pairedKey);
        break;
    }
    case FieldKind::compilation: self.setCompilation(leadingBoolean(text)); break;
    case FieldKind::decimal: self.setObject(leadingDecimal(text).value_or(0.0), field.key); break;
    }
}

namespace {

// The text a row writes for the model's value, or nothing (the field is removed).
std::optional<std::string> fieldText(const Field &field, const foundation::Value &value) {
    switch (field.kind) {
    case FieldKind::text:
        if (const std::string *text = value.asString())
            return *text;
        return std::nullopt;
    case FieldKind::integer:
    // For a number with its total, only the number's own key is written here; the total is written
    // by its own row, such as "TRACKTOTAL".
    case FieldKind::numberWithTotal: return decimalText(value);
    case FieldKind::compilation:
        if (const auto compilation = metadataBoolean(value))
            return std::string(*compilation ? "1" : "0");
        return std::nullopt;
    case FieldKind::decimal:
        if (const auto number = metadataDouble(value))
            return formatDecimal(*number, field.format);
        return std::nullopt;
    }
    return std::nullopt;
}

bool rowUnchanged(const KMRAudioMetadata &reading, const KMRAudioMetadata &model, const Field &field) {
    // Paired rows compare the number and the total together. A total that changes from 12 to 13
    // therefore rewrites both "TRACKNUMBER" and "TRACKTOTAL".
    return field.pairedKey ? same(reading, model, field.key, field.pairedKey) : same(reading, model, field.key);
}

} // namespace

void writeFields(const KMRAudioMetadata &reading, const KMRAudioMetadata &model,
                 const std::function<void(const std::string &name, const std::optional<std::string> &text)> &set) {
    for (std::size_t index = 0; index < kFirstReplayGainField; ++index) {
        const Field &field = kFields[index];
        if (!rowUnchanged(reading, model, field))
            set(field.name, fieldText(field, valueOf(model, field.key)));
    }

    // Holds the rows named by written additional entries. fieldNamed gives null for a name outside
    // the table; that null never equals a row's address.
    std::set<const Field *> overwritten;
    if (const foundation::Dictionary *additional = model.additionalMetadata()) {
        const foundation::Dictionary *read = reading.additionalMetadata();
        for (const auto &[name, value] : *additional) {
            const std::string *text = value.asString();
            // Entries whose value is not a string are never written.
            if (!text)
                continue;
            if (read) {
                const auto found = read->find(name);
                // The lookup in the reading is an exact name match, unlike fieldNamed, which
                // ignores letter case.
                if (found != read->end() && found->second == value)
                    continue;
            }
            set(name, *text);
            overwritten.insert(fieldNamed(name));
        }
    }

    for (std::size_t index = kFirstReplayGainField; index < kFields.size(); ++index) {
        const Field &field = kFields[index];
        if (!rowUnchanged(reading, model, field) || overwritten.contains(&field))
            set(field.name, fieldText(field, valueOf(model, field.key)));
    }
}

} // namespace kmr::tags
