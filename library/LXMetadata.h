#pragma once

#include "library/LXImage.h"

#include "engine/files/KMRAudioMetadata.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

// Marks a change that removes the key's value from every edited track.
struct LXMetadataNilValue {
    friend bool operator==(LXMetadataNilValue, LXMetadataNilValue) noexcept { return true; }
};

// Marks an initial value on which the edited tracks differ.
struct LXMetadataMultipleValues {
    friend bool operator==(LXMetadataMultipleValues, LXMetadataMultipleValues) noexcept { return true; }
};

template <>
struct std::hash<LXMetadataNilValue> {
    std::size_t operator()(LXMetadataNilValue) const noexcept { return 0x4c584e696cU; }
};

template <>
struct std::hash<LXMetadataMultipleValues> {
    std::size_t operator()(LXMetadataMultipleValues) const noexcept { return 0x4c584d756cU; }
};

// A value of a change set: equal to another only when both hold the same alternative with equal
// contents (an image by its rowid; every marker equals the markers of its own kind only).
using LXMetadataValue =
    std::variant<std::string, std::int64_t, bool, float, LXImage, LXMetadataNilValue, LXMetadataMultipleValues>;

// The application's own tag keys, written to the track's playback region.
inline constexpr char LXMetadataKeyPlaybackStartTime[] = "Playback Start Time";
inline constexpr char LXMetadataKeyPlaybackStopTime[] = "Playback Stop Time";

// The change set of one edit of one or many tracks: what the tracks shared when it began and the changes
// made since. Two instantiations are used: keyed by KMRAudioMetadataKey for the tags, by image rowid for
// the artwork (negative keys for images not yet in the library). Shared by reference (std::shared_ptr),
// never copied: the editor's panes and the library store's save all see one object. No lock: one thread
// uses it at a time, handing it over as a whole.
template <typename Key>
class LXMetadata {
public:
    using Values = std::unordered_map<Key, LXMetadataValue>;

    explicit LXMetadata(Values initialValues = {}) : initialValues_(std::move(initialValues)) {}
    LXMetadata(const LXMetadata &) = delete;
    LXMetadata &operator=(const LXMetadata &) = delete;

    // A key has an entry when every edited track has the same value, LXMetadataMultipleValues when they
    // differ; never changed after creation.
    const Values &initialValues() const noexcept { return initialValues_; }
    // The new values, LXMetadataNilValue for a removal; a key without an entry is unchanged.
    const Values &changes() const noexcept { return changes_; }

    // The value with the edits applied: the change (nothing for LXMetadataNilValue), else the initial value
    // (which may be LXMetadataMultipleValues), else nothing.
    std::optional<LXMetadataValue> value(const Key &key) const {
        if (const auto change = changes_.find(key); change != changes_.end()) {
            if (std::holds_alternative<LXMetadataNilValue>(change->second)) {
                return std::nullopt;
            }
            return change->second;
        }
        if (const auto initial = initialValues_.find(key); initial != initialValues_.end()) {
            return initial->second;
        }
        return std::nullopt;
    }

    // value(key) when it holds a T; nothing for no value, a marker or another type.
    template <typename T>
    std::optional<T> value(const Key &key) const {
        const std::optional<LXMetadataValue> found = value(key);
        const T *typed = found ? std::get_if<T>(&*found) : nullptr;
        return typed ? std::optional<T>(*typed) : std::nullopt;
    }

    // Records an edit. Nothing removes: over an initial entry it records LXMetadataNilValue, else it drops
    // any change of the key. A value equal to the initial one drops the key's change; any other value
    // (every value over LXMetadataMultipleValues or over a key without initial entry) becomes the change.
    void setValue(std::optional<LXMetadataValue> newValue, const Key &key) {
        const auto initial = initialValues_.find(key);
        if (!newValue) {
            if (initial != initialValues_.end()) {
                changes_.insert_or_assign(key, LXMetadataNilValue());
            } else {
                changes_.erase(key);
            }
        } else if (initial != initialValues_.end() && initial->second == *newValue) {
            changes_.erase(key);
        } else {
            changes_.insert_or_assign(key, std::move(*newValue));
        }
    }

    // The album artist under whom the tracks' album is filed, with the edits applied: for a compilation the
    // album artist or nothing (never the artist); otherwise the album artist, else the artist. Texts only.
    std::optional<std::string> apparentAlbumArtist() const requires std::same_as<Key, KMRAudioMetadataKey> {
        const std::optional<std::string> albumArtist = value<std::string>(KMRAudioMetadataKeyAlbumArtist);
        if (value<bool>(KMRAudioMetadataKeyCompilation).value_or(false) || albumArtist) {
            return albumArtist;
        }
        return value<std::string>(KMRAudioMetadataKeyArtist);
    }

private:
    const Values initialValues_;
    Values changes_;
};

// The tag record and the artwork record of one edit.
using LXTagMetadata = LXMetadata<KMRAudioMetadataKey>;
using LXArtworkMetadata = LXMetadata<std::int64_t>;
