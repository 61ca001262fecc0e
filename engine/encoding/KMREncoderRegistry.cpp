/*
 * Keeps the encoder class entries in priority order and answers questions over all of them, such
 * as the union of their path extensions and MIME types and whether any class handles a given one.
 */
#include "engine/encoding/KMREncoderRegistry.h"

#include "engine/decoding/KMRDecoderRegistry.h"

#include <algorithm>

namespace kmr {

std::string EncoderClass::className() const {
    return kmr::className(*type);
}

EncoderRegistry::EncoderRegistry(std::vector<KMRAudioEncoderSubclassInfo> entries) : entries_(std::move(entries)) {
    // The comparison puts the highest priority first, and the stable sort keeps list order among
    // equals, so priorities 0, 5, 0 become 5, then the first 0, then the second.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto &a, const auto &b) { return a.priority > b.priority; });
}

std::set<std::string> EncoderRegistry::supportedPathExtensions() const {
    std::set<std::string> extensions;
    for (const auto &entry : entries_)
        extensions.merge(entry.klass.supportedPathExtensions());
    return extensions;
}

std::set<std::string> EncoderRegistry::supportedMIMETypes() const {
    std::set<std::string> mimeTypes;
    for (const auto &entry : entries_)
        mimeTypes.merge(entry.klass.supportedMIMETypes());
    return mimeTypes;
}

bool EncoderRegistry::handlesPathsWithExtension(std::string_view extension) const {
    // Only the query is lower-cased, so an extension that a class lists with capitals never
    // matches.
    const std::string key = detail::lowercase(extension);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto &entry) { return entry.klass.supportedPathExtensions().contains(key); });
}

bool EncoderRegistry::handlesMIMEType(std::string_view mimeType) const {
    const std::string key = detail::lowercase(mimeType);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto &entry) { return entry.klass.supportedMIMETypes().contains(key); });
}

} // namespace kmr
