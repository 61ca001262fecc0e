#pragma once

#include "platform/foundation/NSCoding.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace foundation {

class NSError;
using NSErrorPtr = std::shared_ptr<NSError>;

// Error domains.
inline constexpr char NSPOSIXErrorDomain[] = "NSPOSIXErrorDomain";
inline constexpr char NSOSStatusErrorDomain[] = "NSOSStatusErrorDomain";
inline constexpr char NSCocoaErrorDomain[] = "NSCocoaErrorDomain";

// User-info keys.
inline constexpr char NSLocalizedDescriptionKey[] = "NSLocalizedDescription";
inline constexpr char NSLocalizedFailureReasonErrorKey[] = "NSLocalizedFailureReason";
inline constexpr char NSLocalizedRecoverySuggestionErrorKey[] = "NSLocalizedRecoverySuggestion";
inline constexpr char NSURLErrorKey[] = "NSURL";
inline constexpr char NSFilePathErrorKey[] = "NSFilePath";
inline constexpr char NSUnderlyingErrorKey[] = "NSUnderlyingError";

// An immutable error object: a domain, a code and user info, shared as NSErrorPtr. Where a
// failure travels as an out-parameter, the parameter is an NSErrorPtr * that may be null.
//
// Archived, an error keeps its domain, its code, the user-info entries of the archive's own kinds
// (see NSKeyedArchiver::encodeValue), its URLs as their texts (read back as URLs) and the error under
// NSUnderlyingErrorKey; other entries are left out.
class NSError : public NSCoding {
public:
    // Answers a user-info key that an error of the domain does not carry itself, or nothing.
    using UserInfoValueProvider = std::function<std::optional<Value>(const NSError &error, const std::string &key)>;

    NSError(std::string domain, std::int64_t code, Dictionary userInfo = {});
    static NSErrorPtr make(std::string domain, std::int64_t code, Dictionary userInfo = {}) {
        return std::make_shared<NSError>(std::move(domain), code, std::move(userInfo));
    }

    const std::string &domain() const noexcept { return domain_; }
    std::int64_t code() const noexcept { return code_; }
    const Dictionary &userInfo() const noexcept { return userInfo_; }

    // The value under a key: the user info's own entry, else the answer of the domain's provider.
    std::optional<Value> userInfoValue(const std::string &key) const;

    // The description under NSLocalizedDescriptionKey (own or provided); else "The operation
    // couldn’t be completed. " followed by the failure reason when there is one, by the C library's
    // message for a POSIX error, or by "(DOMAIN error CODE.)".
    std::string localizedDescription() const;
    std::optional<std::string> localizedFailureReason() const;
    std::optional<std::string> localizedRecoverySuggestion() const;
    // NSURLErrorKey's value, or a file URL of NSFilePathErrorKey's.
    std::optional<URL> url() const;
    NSErrorPtr underlyingError() const;

    // "Error Domain=D Code=C "localized description" UserInfo={key = value, ...}" (no user info part
    // when the user info is empty). This is the text that "%@" prints for an error.
    std::string description() const;

    // Installs (or, with an empty function, removes) the provider of a domain, replacing any earlier
    // one. Safe from any thread; the provider itself may be called on any thread, with no lock held.
    static void setUserInfoValueProvider(const std::string &domain, UserInfoValueProvider provider);
    static UserInfoValueProvider userInfoValueProvider(const std::string &domain);

    static const NSCodingClass &codingClass();
    const NSCodingClass &classForCoder() const override { return codingClass(); }
    void encodeWithCoder(NSKeyedArchiver &coder) const override;

    // Equal domains, codes and user info.
    bool isEqual(const NSError &other) const {
        return code_ == other.code_ && domain_ == other.domain_ && userInfo_ == other.userInfo_;
    }

private:
    static std::shared_ptr<const NSCoding> decode(const NSKeyedUnarchiver &coder);
    std::optional<std::string> stringValue(const std::string &key) const;

    std::string domain_;
    std::int64_t code_;
    Dictionary userInfo_;
};

// An error object thrown: where an operation that reports failure through an NSErrorPtr out-parameter is
// called by code that throws, the error travels in this exception. what() is the error's description().
class NSErrorException : public std::exception {
public:
    // A null error is a contract violation (a failure must carry its error).
    explicit NSErrorException(NSErrorPtr error);

    const NSErrorPtr &error() const noexcept { return error_; }
    const char *what() const noexcept override { return description_->c_str(); }

private:
    NSErrorPtr error_;
    // Shared, so that copying the exception cannot throw.
    std::shared_ptr<const std::string> description_;
};

// A POSIX error with the errno value as code and, when one is given, the URL under NSURLErrorKey.
NSErrorPtr posixError(int code, const std::optional<URL> &url = std::nullopt);

} // namespace foundation
