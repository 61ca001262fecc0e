#pragma once

#include "engine/files/KMRAudioMetadata.h"
#include "engine/files/TagText.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The field table that Xiph comments and APE tags share (APE item keys are the Xiph field names),
// with the rules that turn a field's text into the model's value and back.
namespace kmr::tags {

// numberWithTotal: an integer that may carry its total ("TRACKNUMBER" 3/12).
enum class FieldKind { text, integer, numberWithTotal, compilation, decimal };

struct Field {
    const char *name;
    const char *key;
    FieldKind kind;
    // The other half of a number and its total ("TRACKNUMBER" and "TRACKTOTAL"): the two compare
    // together when a writer decides whether they changed.
    const char *pairedKey = nullptr;
    DecimalFormat format = DecimalFormat::peak;
};

// "ALBUM" to "GROUPING", then the five ReplayGain fields, in table order.
extern const std::array<Field, 31> kFields;
inline constexpr std::size_t kFirstReplayGainField = 26;

// The row of a field name, ignoring letter case; null for a name outside the table.
const Field *fieldNamed(std::string_view name);

// Sets the row's key from the field's text: text as it is; integers by the integer rule (0 when the
// text has none), except "TRACKNUMBER" and "DISCNUMBER", read as "number/total" where a part
// without a leading number sets nothing; "COMPILATION" by the boolean rule; the ReplayGain fields by
// the decimal rule (0 when the text has none).
void readField(KMRAudioMetadata &self, const Field &field, std::string_view text);

// Writes through set(name, text or nothing) the table rows "ALBUM" to "GROUPING", the entries of
// the model's additional metadata and the ReplayGain rows, in that order, leaving out every row
// (or number and total) and every additional entry whose value the tag's own reading already has.
// A ReplayGain row that an additional entry of its name overwrote is written all the same.
void writeFields(const KMRAudioMetadata &reading, const KMRAudioMetadata &model,
                 const std::function<void(const std::string &name, const std::optional<std::string> &text)> &set);

} // namespace kmr::tags
