#pragma once

#include "engine/decoding/KMRTernaryTruthValue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"
#include "platform/log/Logger.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

// Format selection, shared by the registries of the decoders and of the audio files: each class
// scores 40 points when it lists the MIME type hint, 20 when it lists the path extension, and, when
// content is detected, 75 for a content test that recognises its format and 10 for one that cannot
// tell. The best class above 10 wins; ties go to the class that comes first in the registry.

namespace kmr {

// What format selection knows of a class: its type (for logs) and its lower-case extension and
// MIME-type sets.
struct FormatClassInfo {
    const std::type_info *type;
    std::set<std::string> (*supportedPathExtensions)();
    std::set<std::string> (*supportedMIMETypes)();

    // The class's name for logs.
    std::string className() const;
};

namespace detail {

std::string lowercase(std::string_view text);

// The points of a content test's answer; an answer that is no KMRTernaryTruthValue is logged as a
// fault and scores nothing.
int contentTestPoints(KMRTernaryTruthValue answer, const oslog::Logger &log);

} // namespace detail

// The index of the class that scores best above 10, or nothing. mimeType and extension are
// lower-case. contentTest, when given, runs each class's content test in registry order and answers
// nothing when the test could not read (it logs that itself: the class then scores no content
// points).
template <typename ClassInfo>
std::optional<std::size_t>
bestScoringClass(const std::vector<const ClassInfo *> &classes, const std::optional<std::string> &mimeType,
                 const std::optional<std::string> &extension,
                 const std::function<std::optional<KMRTernaryTruthValue>(const ClassInfo &)> &contentTest,
                 const oslog::Logger &log) {
    int bestScore = 10;
    std::optional<std::size_t> chosen;
    for (std::size_t index = 0; index < classes.size(); ++index) {
        const ClassInfo &klass = *classes[index];
        int score = 0;
        if (mimeType && klass.supportedMIMETypes().contains(*mimeType))
            score += 40;
        if (extension && klass.supportedPathExtensions().contains(*extension))
            score += 20;
        if (contentTest) {
            if (const std::optional<KMRTernaryTruthValue> answer = contentTest(klass))
                score += detail::contentTestPoints(*answer, log);
        }
        if (score > bestScore) {
            bestScore = score;
            chosen = index;
        }
    }
    return chosen;
}

// The error of a selection that no class won: "The type of the file “%@” could not be determined."
// (without URL: "The type of the file could not be determined."), with the recovery suggestion and
// the URL.
foundation::NSErrorPtr undeterminedTypeError(const std::string &domain, std::int64_t code,
                                             const std::optional<foundation::URL> &url);

} // namespace kmr
