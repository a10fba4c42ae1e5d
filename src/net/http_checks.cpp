/*
 * Decides from text alone whether a request may go on; nothing here keeps state. hostNamesOf
 * builds the list that HostNames::allows searches once address literals and localhost have been
 * ruled out. isOwnOrigin compares the Origin with the host text it is handed and does not judge
 * that host, so its answer counts only for a host that allows has accepted. Case is folded for
 * ASCII letters alone, whatever the locale.
 */
#include "net/http_checks.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

namespace frg {
namespace {

char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowered(x) == lowered(y);
           });
}

bool isPort(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// INET6_ADDRSTRLEN counts the terminating NUL, so a text of that size is already too long. The
// copy is there because inet_pton needs a terminated string, which a view does not promise; the
// buffer fits the larger of the two families.
bool isAddress(int family, std::string_view text) {
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) {
        return false;
    }
    const std::string copy(text);
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(family, copy.c_str(), address) == 1;
}

}  // namespace

bool HostNames::allows(std::string_view host) const {
    if (host.empty()) {
        return false;
    }
    if (host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        // For "[::1]:8080", close is 4, the literal is "::1" and rest is ":8080". Anything but a
        // port after the bracket refuses the host.
        const std::string_view rest = host.substr(close + 1);
        return isAddress(AF_INET6, host.substr(1, close - 1)) &&
               (rest.empty() || (rest.front() == ':' && isPort(rest.substr(1))));
    }
    std::string_view name = host;
    // A colon must be followed by one to five digits, so "localhost:" is refused.
    if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        if (!isPort(host.substr(colon + 1))) {
            return false;
        }
        name = host.substr(0, colon);
    }
    if (isAddress(AF_INET, name) || sameText(name, "localhost")) {
        return true;
    }
    return std::any_of(names.begin(), names.end(),
                       [name](const std::string& allowed) { return sameText(name, allowed); });
}

HostNames hostNamesOf(std::string_view hostName, const std::vector<std::string>& given) {
    HostNames result;
    if (!hostName.empty()) {
        result.names.emplace_back(hostName);
        result.names.push_back(std::string(hostName) + ".local");
    }
    result.names.insert(result.names.end(), given.begin(), given.end());
    return result;
}

bool isOwnOrigin(const char* origin, std::string_view host) {
    if (origin == nullptr) {
        return true;
    }
    const std::string_view text = origin;
    constexpr std::string_view kScheme = "http://";
    return text.size() > kScheme.size() && sameText(text.substr(0, kScheme.size()), kScheme) &&
           sameText(text.substr(kScheme.size()), host);
}

// Paths are compared exactly and with case: "/ws/" gives 404.
int statusOfRequest(std::string_view method, std::string_view path) {
    if (path == "/") {
        return method == "GET" || method == "HEAD" ? 0 : 405;
    }
    if (path == "/ws") {
        return method == "GET" ? 0 : 405;
    }
    return 404;
}

std::string_view statusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 426:
            return "Upgrade Required";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

}  // namespace frg
