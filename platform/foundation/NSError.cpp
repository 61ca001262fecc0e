/*
 * Implements an immutable error value (domain, code, user info) together with a process-wide
 * registry of per-domain providers. The providers answer user-info keys that an error does not
 * carry itself. The accessors all read through userInfoValue, which consults the error's own
 * entries first and then the domain's provider, so provided values act like stored ones.
 * localizedDescription picks the first available text in a fixed order. Archiving splits the user
 * info into plain archivable values, URLs stored as text, and the underlying error; decoding
 * reassembles the same map.
 */
#include "platform/foundation/NSError.h"

#include "platform/foundation/Assertion.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace foundation {

namespace {

using SharedProvider = std::shared_ptr<const NSError::UserInfoValueProvider>;

// A shared mutex lets many readers look up providers at once while a registration holds it
// exclusively. std::less<> allows lookups without building a new string key.
struct ProviderRegistry {
    std::shared_mutex mutex;
    std::map<std::string, SharedProvider, std::less<>> providers;
};

// Returns the single registry. It is built on first use, and initialization of the function-local
// static runs only once even when threads race.
ProviderRegistry &registry() {
    // Never destroyed: errors may be described while other static objects are being torn down.
    static auto *instance = new ProviderRegistry;
    return *instance;
}

// Finds the domain's provider under a shared lock, or null when none is registered.
SharedProvider providerFor(const std::string &domain) {
    ProviderRegistry &providers = registry();
    std::shared_lock lock(providers.mutex);
    auto found = providers.providers.find(domain);
    // Returns a copy of the shared pointer, so the provider stays alive after the lock is
    // released. It is called with no lock held, even if another thread replaces it meanwhile.
    return found == providers.providers.end() ? nullptr : found->second;
}

// Gives the C library's message for an errno value, or "Unknown error N" for codes that do not fit
// an int.
std::string posixMessage(std::int64_t code) {
    // Codes outside the int range cannot be passed to strerror_r, so they are described directly.
    if (code < INT32_MIN || code > INT32_MAX)
        return "Unknown error " + std::to_string(code);
    // The buffer is large enough for the messages strerror_r writes.
    char buffer[256];
    return strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

// Every fallback description begins with this sentence.
constexpr char kCouldNotComplete[] = "The operation couldn\u2019t be completed.";

constexpr char kDomainKey[] = "NSDomain";
constexpr char kCodeKey[] = "NSCode";
constexpr char kUserInfoKey[] = "NSUserInfo";
// URLs are archived apart from the other entries, as their absolute strings.
constexpr char kURLsKey[] = "NSUserInfoURLs";
// The underlying error is archived as an object under its own key, not inside the user-info
// dictionary.
constexpr char kUnderlyingErrorKey[] = "NSUnderlyingError";

// Whether an archive can hold the value as it is (NSKeyedArchiver::encodeValue).
bool IsArchivable(const Value &value) {
    // Scalars, texts, data and dates are kept as they are. Arrays and dictionaries are kept only
    // when every element can be kept, checked recursively.
    switch (value.type()) {
    case Value::Type::null:
    case Value::Type::boolean:
    case Value::Type::int64:
    case Value::Type::real:
    case Value::Type::string:
    case Value::Type::data:
    case Value::Type::date: return true;
    // An unsigned value fits only up to INT64_MAX; for example, 2^63 is left out.
    case Value::Type::uint64: return *value.asUInt64() <= static_cast<std::uint64_t>(INT64_MAX);
    case Value::Type::array: {
        for (const Value &element : *value.asArray()) {
            if (!IsArchivable(element))
                return false;
        }
        return true;
    }
    case Value::Type::dictionary: {
        for (const auto &[key, element] : *value.asDictionary()) {
            if (!IsArchivable(element))
                return false;
        }
        return true;
    }
    // Any other kind, such as a URL or an error, is not archived as a plain value.
    default: return false;
    }
}

} // namespace

NSError::NSError(std::string domain, std::int64_t code, Dictionary userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

// The error's own entry wins over the provider, even when the provider would answer differently.
std::optional<Value> NSError::userInfoValue(const std::string &key) const {
    if (auto found = userInfo_.find(key); found != userInfo_.end())
        return found->second;
    // The provider runs only for keys the user info lacks, and may itself return nothing.
    if (SharedProvider provider = providerFor(domain_))
        return (*provider)(*this, key);
    return std::nullopt;
}

std::optional<std::string> NSError::stringValue(const std::string &key) const {
    std::optional<Value> value = userInfoValue(key);
    if (!value)
        return std::nullopt;
    if (const std::string *text = value->asString())
        return *text;
    return std::nullopt;
}

// Picks the first available text. For example, a domain "D" with code 5 and no texts gives "The
// operation couldn’t be completed. (D error 5.)".
std::string NSError::localizedDescription() const {
    if (auto description = stringValue(NSLocalizedDescriptionKey))
        return *description;
    // A failure reason, whether own or provided, follows the common sentence after a space.
    if (auto reason = localizedFailureReason())
        return std::string(kCouldNotComplete) + " " + *reason;
    // POSIX errors use the C library's message for the code.
    if (domain_ == NSPOSIXErrorDomain)
        return std::string(kCouldNotComplete) + " " + posixMessage(code_);
    // Otherwise the domain and code are shown in parentheses.
    return std::string(kCouldNotComplete) + " (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::optional<std::string> NSError::localizedFailureReason() const {
    return stringValue(NSLocalizedFailureReasonErrorKey);
}

std::optional<std::string> NSError::localizedRecoverySuggestion() const {
    return stringValue(NSLocalizedRecoverySuggestionErrorKey);
}

// A URL value is returned as it is, and a text is parsed as a URL.
std::optional<URL> NSError::url() const {
    if (std::optional<Value> value = userInfoValue(NSURLErrorKey)) {
        if (const URL *url = value->asURL())
            return *url;
        // When the text under NSURLErrorKey fails to parse, the result is nothing and the file
        // path is not consulted.
        if (const std::string *text = value->asString())
            return URL::fromString(*text);
    }
    // Reached when there is no URL entry, or when the entry is neither a URL nor a text. The path
    // becomes a file URL.
    if (auto path = stringValue(NSFilePathErrorKey))
        return URL::fileURL(*path);
    return std::nullopt;
}

NSErrorPtr NSError::underlyingError() const {
    std::optional<Value> value = userInfoValue(NSUnderlyingErrorKey);
    // A missing value, or one that is not an error, yields null.
    return value ? value->asError() : nullptr;
}

std::string NSError::description() const {
    // The localized description is computed here, so a provider can shape what description()
    // shows.
    std::string text =
        "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\"";
    if (!userInfo_.empty())
        text += " UserInfo=" + describe(userInfo_);
    return text;
}

// Registers or removes a domain's provider under the exclusive lock.
void NSError::setUserInfoValueProvider(const std::string &domain, UserInfoValueProvider provider) {
    // The function is wrapped in a shared pointer before the lock is taken, keeping the allocation
    // out of the critical section. An empty function becomes null.
    SharedProvider shared = provider ? std::make_shared<const UserInfoValueProvider>(std::move(provider)) : nullptr;
    ProviderRegistry &providers = registry();
    std::unique_lock lock(providers.mutex);
    // insert_or_assign replaces any earlier provider. Readers that copied the old pointer keep
    // using it until they finish.
    if (shared)
        providers.providers.insert_or_assign(domain, std::move(shared));
    else
        providers.providers.erase(domain);
}

NSError::UserInfoValueProvider NSError::userInfoValueProvider(const std::string &domain) {
    SharedProvider provider = providerFor(domain);
    // Returns a copy of the function, or an empty function when the domain has none.
    return provider ? *provider : UserInfoValueProvider();
}

NSErrorException::NSErrorException(NSErrorPtr error) : error_(std::move(error)) {
    NSParameterAssert(error_ != nullptr);
    // The text is built once, here, so what() only reads a stored string and never allocates.
    description_ = std::make_shared<const std::string>(error_->description());
}

const NSCodingClass &NSError::codingClass() {
    static const NSCodingClass errorClass("NSError", &NSError::decode);
    return errorClass;
}

void NSError::encodeWithCoder(NSKeyedArchiver &coder) const {
    coder.encodeString(domain_, kDomainKey);
    coder.encodeInt64(code_, kCodeKey);
    // The user info is split so that each kind is stored in the form the archive can hold. Entries
    // that are neither URLs nor archivable are dropped.
    Dictionary plain, urls;
    // A URL entry is checked first, so URLs go into the URL dictionary and not through
    // IsArchivable.
    for (const auto &[key, value] : userInfo_) {
        if (const URL *url = value.asURL())
            urls.emplace(key, url->absoluteString());
        else if (IsArchivable(value))
            plain.emplace(key, value);
    }
    // The plain dictionary is always written, even when empty, because decode requires it.
    coder.encodeValue(std::move(plain), kUserInfoKey);
    if (!urls.empty())
        coder.encodeValue(std::move(urls), kURLsKey);
    // Only a value that really holds an error is archived; anything else under this key was
    // already left out by IsArchivable.
    if (const auto found = userInfo_.find(NSUnderlyingErrorKey); found != userInfo_.end()) {
        if (const NSErrorPtr underlying = found->second.asError())
            coder.encodeObject(underlying, kUnderlyingErrorKey);
    }
}

// Reads the domain and the plain user info, which are both required, then merges in the URLs and
// the underlying error.
std::shared_ptr<const NSCoding> NSError::decode(const NSKeyedUnarchiver &coder) {
    const std::optional<std::string> domain = coder.decodeString(kDomainKey);
    if (!domain)
        coder.failWithError("an error lacks its domain");
    const std::optional<Value> plain = coder.decodeValue(kUserInfoKey);
    // A missing value, or one that is not a dictionary, both count as missing user info.
    if (!plain || !plain->asDictionary())
        coder.failWithError("an error lacks its user info");
    Dictionary userInfo = *plain->asDictionary();
    // The URL dictionary is optional: it is written only when the error had URLs.
    if (const std::optional<Value> urls = coder.decodeValue(kURLsKey)) {
        if (!urls->asDictionary())
            coder.failWithError("the URLs of an error are not a dictionary");
        for (const auto &[key, text] : *urls->asDictionary()) {
            const std::string *string = text.asString();
            std::optional<URL> url = string ? URL::fromString(*string) : std::nullopt;
            if (!url)
                coder.failWithError("the URL of an error under \"" + key + "\" is not a URL");
            // The parsed URL replaces any plain entry under the same key.
            userInfo.insert_or_assign(key, std::move(*url));
        }
    }
    // The stored error is const; the cast gives the NSErrorPtr type that the user info holds.
    if (auto underlying = coder.decodeObjectOfClass<NSError>(kUnderlyingErrorKey))
        userInfo.insert_or_assign(NSUnderlyingErrorKey, std::const_pointer_cast<NSError>(std::move(underlying)));
    // The code is read without a presence check.
    return std::make_shared<const NSError>(*domain, coder.decodeInt64(kCodeKey), std::move(userInfo));
}

// The errno value becomes the code, and the URL, when given, is stored under NSURLErrorKey.
NSErrorPtr posixError(int code, const std::optional<URL> &url) {
    Dictionary userInfo;
    if (url)
        userInfo.emplace(NSURLErrorKey, *url);
    return NSError::make(NSPOSIXErrorDomain, code, std::move(userInfo));
}

} // namespace foundation
