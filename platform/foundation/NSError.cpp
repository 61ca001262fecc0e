#include "platform/foundation/NSError.h"

#include "platform/foundation/Assertion.h"

#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace foundation {

namespace {

using SharedProvider = std::shared_ptr<const NSError::UserInfoValueProvider>;

struct ProviderRegistry {
    std::shared_mutex mutex;
    std::map<std::string, SharedProvider, std::less<>> providers;
};

ProviderRegistry &registry() {
    // Never destroyed: errors may be described while other static objects are being torn down.
    static auto *instance = new ProviderRegistry;
    return *instance;
}

SharedProvider providerFor(const std::string &domain) {
    ProviderRegistry &providers = registry();
    std::shared_lock lock(providers.mutex);
    auto found = providers.providers.find(domain);
    return found == providers.providers.end() ? nullptr : found->second;
}

std::string posixMessage(std::int64_t code) {
    if (code < INT32_MIN || code > INT32_MAX)
        return "Unknown error " + std::to_string(code);
    char buffer[256];
    return strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

constexpr char kCouldNotComplete[] = "The operation couldn\u2019t be completed.";

} // namespace

NSError::NSError(std::string domain, std::int64_t code, Dictionary userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

std::optional<Value> NSError::userInfoValue(const std::string &key) const {
    if (auto found = userInfo_.find(key); found != userInfo_.end())
        return found->second;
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

std::string NSError::localizedDescription() const {
    if (auto description = stringValue(NSLocalizedDescriptionKey))
        return *description;
    if (auto reason = localizedFailureReason())
        return std::string(kCouldNotComplete) + " " + *reason;
    if (domain_ == NSPOSIXErrorDomain)
        return std::string(kCouldNotComplete) + " " + posixMessage(code_);
    return std::string(kCouldNotComplete) + " (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::optional<std::string> NSError::localizedFailureReason() const {
    return stringValue(NSLocalizedFailureReasonErrorKey);
}

std::optional<std::string> NSError::localizedRecoverySuggestion() const {
    return stringValue(NSLocalizedRecoverySuggestionErrorKey);
}

std::optional<URL> NSError::url() const {
    if (std::optional<Value> value = userInfoValue(NSURLErrorKey)) {
        if (const URL *url = value->asURL())
            return *url;
        if (const std::string *text = value->asString())
            return URL::fromString(*text);
    }
    if (auto path = stringValue(NSFilePathErrorKey))
        return URL::fileURL(*path);
    return std::nullopt;
}

NSErrorPtr NSError::underlyingError() const {
    std::optional<Value> value = userInfoValue(NSUnderlyingErrorKey);
    return value ? value->asError() : nullptr;
}

std::string NSError::description() const {
    std::string text =
        "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\"";
    if (!userInfo_.empty())
        text += " UserInfo=" + describe(userInfo_);
    return text;
}

void NSError::setUserInfoValueProvider(const std::string &domain, UserInfoValueProvider provider) {
    SharedProvider shared = provider ? std::make_shared<const UserInfoValueProvider>(std::move(provider)) : nullptr;
    ProviderRegistry &providers = registry();
    std::unique_lock lock(providers.mutex);
    if (shared)
        providers.providers.insert_or_assign(domain, std::move(shared));
    else
        providers.providers.erase(domain);
}

NSError::UserInfoValueProvider NSError::userInfoValueProvider(const std::string &domain) {
    SharedProvider provider = providerFor(domain);
    return provider ? *provider : UserInfoValueProvider();
}

NSErrorException::NSErrorException(NSErrorPtr error) : error_(std::move(error)) {
    NSParameterAssert(error_ != nullptr);
    description_ = std::make_shared<const std::string>(error_->description());
}

NSErrorPtr posixError(int code, const std::optional<URL> &url) {
    Dictionary userInfo;
    if (url)
        userInfo.emplace(NSURLErrorKey, *url);
    return NSError::make(NSPOSIXErrorDomain, code, std::move(userInfo));
}

} // namespace foundation
