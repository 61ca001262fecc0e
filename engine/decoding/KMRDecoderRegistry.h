#pragma once

#include "engine/KMRFormatSelection.h"
#include "engine/decoding/KMRInputSource.h"
#include "engine/decoding/KMRTernaryTruthValue.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/NSError.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

// The registry and format selection that the PCM and DSD decoder bases share. Each base keeps one
// registry, built from an explicit start-up list, and answers its class methods from it.

// The name of a decoder class: one constant per class, matched by identity (the address of the
// constant), never by text.
using KMRAudioDecoderName = const char *;

namespace kmr {

// What the registry needs of a decoder class: its class methods.
struct DecoderClassInfo : FormatClassInfo {
    KMRAudioDecoderName (*decoderName)();
    // Called with an open, seekable source; leaves its position unchanged. False only when the
    // source could not be read.
    bool (*testInputSource)(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                            foundation::NSErrorPtr *error);
};

// A decoder class and the way to make one, closed and without input source.
template <typename Decoder>
struct DecoderClass : DecoderClassInfo {
    std::shared_ptr<Decoder> (*make)();

    // The class T of base Decoder, which has the static members decoderName,
    // supportedPathExtensions, supportedMIMETypes and testInputSource and a default constructor.
    template <typename T>
    static DecoderClass of() {
        DecoderClass klass;
        klass.type = &typeid(T);
        klass.decoderName = &T::decoderName;
        klass.supportedPathExtensions = &T::supportedPathExtensions;
        klass.supportedMIMETypes = &T::supportedMIMETypes;
        klass.testInputSource = &T::testInputSource;
        klass.make = []() -> std::shared_ptr<Decoder> { return std::make_shared<T>(); };
        return klass;
    }
};

template <typename Decoder>
struct DecoderSubclassInfo {
    DecoderClass<Decoder> klass;
    std::int32_t priority = 0;
};

// What differs between the decoder bases: the error domain of a failed selection (code 0 for an
// unknown decoder name, 1 for an undetermined type), the log, and the log line of an unknown name.
struct DecoderFamily {
    const char *errorDomain;
    const oslog::Logger &(*log)();
    const char *unknownDecoderMessage;
};

// An error of code invalidFormat (1) or unsupportedFormat (2) of a decoder family: the description
// names the file (withURL, filled with its display name and the format name) or only the format
// (withoutURL), and the user info carries the recovery suggestion and the URL.
foundation::NSErrorPtr formatError(const char *domain, std::int64_t code, const std::optional<foundation::URL> &url,
                                   std::string_view withURL, std::string_view withoutURL, const std::string &formatName,
                                   const std::string &recoverySuggestion);

// The invalidFormat (1) error of a decoder family's open that finds the stream is not of its format:
// "The file “%@” is not a valid %@ file." (or "The file is not a valid %@ file." without URL).
foundation::NSErrorPtr
invalidFormatError(const char *domain, const std::optional<foundation::URL> &url, const std::string &formatName,
                   const std::string &recoverySuggestion = "The file's extension may not match the file's type.");

namespace detail {

// The format selection over the classes, in registry order: the index of the class that scores
// best above 10. Opens the source when content is to be detected; nothing, with the open's error
// when that fails, or with the family's error when no class fits.
std::optional<std::size_t> selectClass(const std::vector<const DecoderClassInfo *> &classes,
                                       const DecoderFamily &family, KMRInputSource &inputSource, bool detectContentType,
                                       const std::optional<std::string> &mimeTypeHint, foundation::NSErrorPtr *error);

// The index of the class whose name is the very constant given, or nothing (with the family's
// error).
std::optional<std::size_t> classNamed(const std::vector<const DecoderClassInfo *> &classes, const DecoderFamily &family,
                                      KMRAudioDecoderName decoderName, foundation::NSErrorPtr *error);

} // namespace detail

// The registered classes of one decoder base. Decoder must let the registry set a new decoder's
// input source (setInputSource, a friend of this class).
template <typename Decoder>
class DecoderRegistry {
public:
    // The entries of the start-up list, in its order. They are kept sorted by priority, highest
    // first; entries of equal priority keep their order in the list.
    DecoderRegistry(DecoderFamily family, std::vector<DecoderSubclassInfo<Decoder>> entries)
        : family_(family), entries_(std::move(entries)) {
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const auto &a, const auto &b) { return a.priority > b.priority; });
        for (const auto &entry : entries_)
            classes_.push_back(&entry.klass);
    }
    DecoderRegistry(const DecoderRegistry &) = delete;
    DecoderRegistry &operator=(const DecoderRegistry &) = delete;

    const std::vector<DecoderSubclassInfo<Decoder>> &entries() const noexcept { return entries_; }

    std::set<std::string> supportedPathExtensions() const {
        std::set<std::string> extensions;
        for (const auto *klass : classes_)
            extensions.merge(klass->supportedPathExtensions());
        return extensions;
    }

    std::set<std::string> supportedMIMETypes() const {
        std::set<std::string> mimeTypes;
        for (const auto *klass : classes_)
            mimeTypes.merge(klass->supportedMIMETypes());
        return mimeTypes;
    }

    // Case-insensitive.
    bool handlesPathsWithExtension(std::string_view extension) const {
        const std::string key = detail::lowercase(extension);
        return std::any_of(classes_.begin(), classes_.end(),
                           [&](const auto *klass) { return klass->supportedPathExtensions().contains(key); });
    }

    // Case-insensitive.
    bool handlesMIMEType(std::string_view mimeType) const {
        const std::string key = detail::lowercase(mimeType);
        return std::any_of(classes_.begin(), classes_.end(),
                           [&](const auto *klass) { return klass->supportedMIMETypes().contains(key); });
    }

    // Format selection: a new decoder of the class that fits the source best by MIME type (40
    // points), path extension (20) and, with detectContentType on a seekable source, its content
    // test (true 75, unknown 10); it must score more than 10, and ties go to the earlier class.
    // The decoder is closed and owns the source.
    std::shared_ptr<Decoder> decoderForInputSource(std::shared_ptr<KMRInputSource> inputSource, bool detectContentType,
                                                   const std::optional<std::string> &mimeTypeHint,
                                                   foundation::NSErrorPtr *error) const {
        NSParameterAssert(inputSource != nullptr);
        const std::optional<std::size_t> index =
            detail::selectClass(classes_, family_, *inputSource, detectContentType, mimeTypeHint, error);
        if (!index)
            return nullptr;
        return make(*index, std::move(inputSource));
    }

    // The same over a file input source for the URL; nothing, with its error, when it cannot be
    // made.
    std::shared_ptr<Decoder> decoderForURL(const foundation::URL &url, bool detectContentType,
                                           const std::optional<std::string> &mimeTypeHint,
                                           foundation::NSErrorPtr *error) const {
        auto inputSource = KMRInputSource::inputSourceForURL(url, 0, error);
        if (!inputSource)
            return nullptr;
        return decoderForInputSource(std::move(inputSource), detectContentType, mimeTypeHint, error);
    }

    // A new decoder of the class whose decoderName is the very constant given.
    std::shared_ptr<Decoder> decoderNamed(std::shared_ptr<KMRInputSource> inputSource, KMRAudioDecoderName decoderName,
                                          foundation::NSErrorPtr *error) const {
        NSParameterAssert(inputSource != nullptr);
        const std::optional<std::size_t> index = detail::classNamed(classes_, family_, decoderName, error);
        if (!index)
            return nullptr;
        return make(*index, std::move(inputSource));
    }

    std::shared_ptr<Decoder> decoderNamed(const foundation::URL &url, KMRAudioDecoderName decoderName,
                                          foundation::NSErrorPtr *error) const {
        auto inputSource = KMRInputSource::inputSourceForURL(url, 0, error);
        if (!inputSource)
            return nullptr;
        return decoderNamed(std::move(inputSource), decoderName, error);
    }

private:
    std::shared_ptr<Decoder> make(std::size_t index, std::shared_ptr<KMRInputSource> inputSource) const {
        std::shared_ptr<Decoder> decoder = entries_[index].klass.make();
        decoder->setInputSource(std::move(inputSource));
        return decoder;
    }

    DecoderFamily family_;
    std::vector<DecoderSubclassInfo<Decoder>> entries_;
    std::vector<const DecoderClassInfo *> classes_;
};

} // namespace kmr
