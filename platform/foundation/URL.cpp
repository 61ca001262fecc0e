/*
 * Parses, builds and edits URLs held as a scheme, an optional authority, a percent-encoded path,
 * an optional query and an optional fragment, plus the full text in string_. fromString splits
 * validated text without altering it. fileURL, withPath and the path editors build new values and
 * call rebuildString, so that string_ matches the parts. URLComponents decodes a URL into plain
 * parts and query items, and its string re-encodes each part with that part's allowed set before
 * url parses the result again.
 */
#include "platform/foundation/URL.h"

#include <filesystem>

namespace foundation {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c) {
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=': return true;
    default: return false;
    }
}

// Characters kept as written in a path; percentEncode escapes every other byte, including '%'
// itself.
bool isPathCharacter(char c) {
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/';
}

bool isHostCharacter(char c) {
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '[' || c == ']';
}

// Query item names and values: '&' and '=' separate items and '+' reads as a space to many
// servers, so those three are encoded along with everything that is not allowed in a query.
bool isQueryItemCharacter(char c) {
    return (isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/' || c == '?') && c != '&' &&
           c != '=' && c != '+';
}

bool isFragmentCharacter(char c) {
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/' || c == '?';
}

int hexValue(char c) {
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Copies allowed bytes and writes every other byte as '%' plus two uppercase hex digits.
// Multi-byte UTF-8 is escaped byte by byte, so 'é' becomes %C3%A9.
template <typename Allowed>
std::string percentEncode(std::string_view text, Allowed allowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (allowed(c)) {
            out += c;
        } else {
            auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    }
    return out;
}

bool isValidScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front()))
        return false;
    for (char c : scheme)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// Every character allowed in URL text (brackets are checked separately), and well-formed escapes.
bool isValidURLText(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // An escape needs two hex digits after the '%', so a trailing '%4' or a '%G1' rejects
            // the whole text.
            if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
                return false;
            i += 2;
            continue;
        }
        // Spaces, quotes, '<', '>', '\\', '^', '`', '{', '|', '}' and non-ASCII bytes fail here.
        if (!isUnreserved(c) && !isSubDelimiter(c) && c != ':' && c != '/' && c != '?' && c != '#' && c != '[' &&
            c != ']' && c != '@')
            return false;
    }
    return true;
}

// A path without '/' is its own last component, since npos + 1 wraps to 0; its one caller passes
// paths that are already without a trailing slash.
std::string lastComponentOf(std::string_view path) {
    if (path.empty())
        return {};
    if (path == "/")
        return "/";
    return std::string(path.substr(path.rfind('/') + 1));
}

// The position of the extension's "." in the last component of an (encoded or decoded) path, or npos.
std::size_t extensionDot(std::string_view path) {
    std::size_t componentStart = path.rfind('/');
    componentStart = componentStart == std::string_view::npos ? 0 : componentStart + 1;
    std::size_t dot = path.rfind('.');
    // No extension when the dot begins the last component or ends it, or lies in an earlier one:
    // 'a/b.tar.gz' gives the dot before 'gz', and both 'a/.x' and 'a.b/c' give none.
    if (dot == std::string_view::npos || dot <= componentStart || dot + 1 >= path.size())
        return std::string_view::npos;
    return dot;
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string percentEncodePath(std::string_view path) {
    return percentEncode(path, isPathCharacter);
}

// Malformed escapes are copied through literally: '%zz' and a trailing '%4' stay as written, while
// '%41' becomes 'A'.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        int high, low;
        if (text[i] == '%' && i + 2 < text.size() && (high = hexValue(text[i + 1])) >= 0 &&
            (low = hexValue(text[i + 2])) >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
    std::string absolute;
    // A relative or empty path is resolved against the current directory at call time; an empty
    // path names that directory itself.
    if (path.empty() || path.front() != '/') {
        absolute = std::filesystem::current_path().string();
        if (!path.empty()) {
            if (absolute.back() != '/')
                absolute += '/';
            absolute += path;
        }
    } else {
        absolute = path;
    }
    if (isDirectory && absolute.back() != '/')
        absolute += '/';
    URL url;
    url.scheme_ = "file";
    url.authority_ = "";
    url.path_ = percentEncodePath(absolute);
    url.rebuildString();
    return url;
}

std::optional<URL> URL::fromString(std::string_view text) {
    if (!isValidURLText(text))
        return std::nullopt;
    URL url;
    std::string_view rest = text;
    std::size_t colon = rest.find(':');
    // A ':' starts a scheme only when it comes before any '/', '?' or '#' and follows a valid
    // scheme name; otherwise, as in 'a/b:c' or '1x:y', the whole text stays path.
    if (colon != std::string_view::npos && rest.find_first_of("/?#") > colon && isValidScheme(rest.substr(0, colon))) {
        url.scheme_ = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t end = rest.find_first_of("/?#");
        url.authority_ = std::string(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    // The fragment is split off before the query, so a '?' after '#' belongs to the fragment; a
    // second '#' rejects the text.
    std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment_ = std::string(rest.substr(hash + 1));
        if (url.fragment_->find('#') != std::string::npos)
            return std::nullopt;
        rest = rest.substr(0, hash);
    }
    std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    url.path_ = rest;
    auto hasBracket = [](std::string_view part) { return part.find_first_of("[]") != std::string_view::npos; };
    if (hasBracket(url.path_) || (url.query_ && hasBracket(*url.query_)) ||
        (url.fragment_ && hasBracket(*url.fragment_)))
        return std::nullopt;
    // The text is kept exactly as given, not rebuilt from the parts.
    url.string_ = text;
    return url;
}

// Joins the parts in URL order. A missing authority writes no '//', while an empty query or
// fragment still writes its '?' or '#'.
void URL::rebuildString() {
    string_.clear();
    if (!scheme_.empty())
        string_ += scheme_ + ":";
    if (authority_)
        string_ += "//" + *authority_;
    string_ += path_;
    if (query_)
        string_ += "?" + *query_;
    if (fragment_)
        string_ += "#" + *fragment_;
}

// Copies only the scheme and authority and drops the query and fragment; standardizedURL restores
// those afterwards.
URL URL::withPath(std::string encodedPath) const {
    URL url;
    url.scheme_ = scheme_;
    url.authority_ = authority_;
    url.path_ = std::move(encodedPath);
    url.rebuildString();
    return url;
}

std::optional<std::string> URL::host() const {
    if (!authority_)
        return std::nullopt;
    std::string_view host = *authority_;
    // Userinfo ends at the last '@', and a port starts at the last ':' unless the host is a
    // bracketed IPv6 literal, which keeps its brackets: 'u@[::1]:80' gives '[::1]'.
    if (std::size_t at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    if (!host.starts_with('[')) {
        if (std::size_t portColon = host.rfind(':'); portColon != std::string_view::npos)
            host = host.substr(0, portColon);
    } else if (std::size_t close = host.find(']'); close != std::string_view::npos) {
        host = host.substr(0, close + 1);
    }
    return percentDecode(host);
}

// Decoded, with trailing slashes dropped: '/a%20b/' gives '/a b'.
std::string URL::path() const {
    return withoutTrailingSlash(percentDecode(path_));
}

std::string URL::lastPathComponent() const {
    return lastComponentOf(path());
}

std::string URL::pathExtension() const {
    std::string component = lastPathComponent();
    std::size_t dot = extensionDot(component);
    return dot == std::string::npos ? std::string() : component.substr(dot + 1);
}

bool URL::isFileURL() const noexcept {
    if (scheme_.size() != 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        if ((scheme_[i] | 0x20) != "file"[i])
            return false;
    return true;
}

// Works on the encoded path: 'a/b/' gives 'a/', a single relative component 'b' gives './', and ''
// and '/' stay as they are.
URL URL::deletingLastPathComponent() const {
    std::string path = withoutTrailingSlash(path_);
    if (path.empty() || path == "/")
        return withPath(path);
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return withPath("./");
    return withPath(path.substr(0, slash + 1));
}

// Leading slashes are dropped so that exactly one '/' joins the component to the path. The
// component is encoded, so a '/' inside it stays a separator while '%' becomes %25.
URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    while (component.starts_with('/'))
        component.remove_prefix(1);
    std::string path = path_;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += percentEncodePath(component);
    if (isDirectory && path.back() != '/')
        path += '/';
    return withPath(std::move(path));
}

URL URL::deletingPathExtension() const {
    bool directory = hasDirectoryPath();
    std::string path = withoutTrailingSlash(path_);
    std::size_t dot = extensionDot(path);
    if (dot != std::string::npos)
        path.erase(dot);
    if (directory && path.back() != '/')
        path += '/';
    return withPath(std::move(path));
}

URL URL::appendingPathExtension(std::string_view extension) const {
    bool directory = hasDirectoryPath();
    std::string path = withoutTrailingSlash(path_);
    if (path.empty() || path == "/" || extension.empty())
        return withPath(path_);
    path += '.';
    path += percentEncodePath(extension);
    if (directory)
        path += '/';
    return withPath(std::move(path));
}

URL URL::standardizedURL() const {
    if (path_.empty())
        return *this;
    const bool absolute = path_.front() == '/';
    const bool file = isFileURL();
    std::vector<std::string_view> segments;
    bool directory = false;
    std::string_view rest = path_;
    if (absolute)
        rest.remove_prefix(1);
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        // '.' is unreserved: its escape means the same segment.
        const std::string decoded = segment.size() <= 6 ? percentDecode(segment) : std::string();
        if (decoded == "." || decoded == "..") {
            if (decoded == "..") {
                // '..' removes the previous segment. When there is none, or that segment is itself
                // '..', a relative path keeps the '..' and an absolute path drops it at the root:
                // 'a/../../b' gives '../b', and '/../b' gives '/b'.
                if (!segments.empty() && segments.back() != "..")
                    segments.pop_back();
                else if (!absolute)
                    segments.push_back("..");
            }
            // A trailing dot segment leaves a directory path: 'a/b/..' gives 'a/'.
            directory = last;
        } else if (segment.empty()) {
            directory = last;
            // Empty segments from '//' are kept, except in file URLs, where they collapse.
            if (!last && !file)
                segments.push_back(segment);
        } else {
            segments.push_back(segment);
            directory = false;
        }
        if (last)
            break;
        rest.remove_prefix(slash + 1);
    }
    std::string path = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            path += '/';
        path += segments[i];
    }
    if (directory && !segments.empty())
        path += '/';
    // A relative path that cancels out entirely, such as 'a/..', becomes './'.
    if (path.empty())
        path = "./";
    URL url = withPath(std::move(path));
    // withPath drops the query and fragment, so they are copied back and the string is rebuilt.
    url.query_ = query_;
    url.fragment_ = fragment_;
    url.rebuildString();
    return url;
}

// Decodes each part for editing. The query is split on every '&' and at the first '=' of each
// item, so 'a=1=2&b' gives a with value '1=2' and b with no value.
URLComponents::URLComponents(const URL &url) {
    if (!url.scheme().empty())
        scheme = url.scheme();
    host = url.host();
    path = percentDecode(url.percentEncodedPath());
    if (url.query()) {
        std::vector<URLQueryItem> items;
        std::string_view query = *url.query();
        while (true) {
            std::size_t amp = query.find('&');
            std::string_view item = query.substr(0, amp);
            std::size_t equals = item.find('=');
            if (equals == std::string_view::npos)
                items.push_back({percentDecode(item), std::nullopt});
            else
                items.push_back({percentDecode(item.substr(0, equals)), percentDecode(item.substr(equals + 1))});
            if (amp == std::string_view::npos)
                break;
            query.remove_prefix(amp + 1);
        }
        queryItems = std::move(items);
    }
    if (url.fragment())
        fragment = percentDecode(*url.fragment());
}

// Rebuilds URL text from the decoded parts. Answers nothing for an invalid scheme, a host with a
// relative path, or a path starting with '//' without a host. Without scheme and host, a ':' in
// the first path segment also answers nothing, since it would read back as a scheme.
std::optional<std::string> URLComponents::string() const {
    std::string text;
    if (scheme) {
        if (!isValidScheme(*scheme))
            return std::nullopt;
        text += *scheme + ":";
    }
    if (host) {
        if (!path.empty() && path.front() != '/')
            return std::nullopt;
        text += "//" + percentEncode(*host, isHostCharacter);
    } else {
        if (path.starts_with("//"))
            return std::nullopt;
        if (!scheme && path.substr(0, path.find('/')).find(':') != std::string::npos)
            return std::nullopt;
    }
    text += percentEncodePath(path);
    if (queryItems) {
        text += '?';
        for (std::size_t i = 0; i < queryItems->size(); ++i) {
            const URLQueryItem &item = (*queryItems)[i];
            if (i > 0)
                text += '&';
            // Names and values are escaped with '&', '=' and '+' included, so a name 'a&b' is
            // written as 'a%26b'.
            text += percentEncode(item.name, isQueryItemCharacter);
            if (item.value)
                text += "=" + percentEncode(*item.value, isQueryItemCharacter);
        }
    }
    if (fragment)
        text += "#" + percentEncode(*fragment, isFragmentCharacter);
    return text;
}

// Parsing the built text again applies fromString's checks, so text that fromString rejects also
// answers nothing here.
std::optional<URL> URLComponents::url() const {
    std::optional<std::string> text = string();
    if (!text)
        return std::nullopt;
    return URL::fromString(*text);
}

} // namespace foundation
