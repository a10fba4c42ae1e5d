// What serve's web server takes of a request before anything else: the Host, the Origin of a
// WebSocket handshake, the methods and the paths.
#include "net/http_checks.h"

#include <gtest/gtest.h>

namespace frg {
namespace {

// The machine's name 'radio' also stands for 'radio.local', and names match in either case.
// Numeric addresses are taken whatever their value, IPv6 ones in brackets, and a port may follow
// any of these forms.
TEST(HostCheck, AddressesLocalhostTheMachinesNameAndGivenNamesAreTaken) {
    const HostNames hosts = hostNamesOf("radio", {"shack.example.org"});
    const char* taken[] = {
        "127.0.0.1",
        "127.0.0.1:8080",
        "192.168.1.20:80",
        "[::1]",
        "[::1]:8080",
        "[fe80::1]:80",
        "localhost",
        "LOCALHOST:8080",
        "radio",
        "Radio:8080",
        "radio.local",
        "radio.LOCAL:8080",
        "shack.example.org",
        "shack.example.org:1",
    };
    for (const char* host : taken) {
        EXPECT_TRUE(hosts.allows(host)) << host;
    }
}

// Names must match as a whole, so a known name at the front of a longer one does not count. The
// rest are malformed: an empty or non-numeric port, one past 65535, IPv6 without its brackets,
// brackets around something else, a trailing space, or an address of three parts.
TEST(HostCheck, AnyOtherHostIsRefused) {
    const HostNames hosts = hostNamesOf("radio", {});
    const char* refused[] = {
        "",
        "evil.example.com",
        "evil.example.com:8080",
        "radio.evil.example.com",
        "radio.local.evil",
        "localhost.evil",
        "127.0.0.1.evil",
        "127.0.0.1:",
        "127.0.0.1:80a",
        "127.0.0.1:123456",
        "::1",
        "[::1",
        "[::1]x",
        "[radio]",
        "[127.0.0.1]",
        "radio ",
        "1.2.3",
    };
    for (const char* host : refused) {
        EXPECT_FALSE(hosts.allows(host)) << host;
    }
    // An empty machine name must not turn into the allowed name '.local'.
    EXPECT_FALSE(hostNamesOf("", {}).allows(".local"));
}

TEST(OriginCheck, OnlyThePagesOwnOriginOrNoneIsTaken) {
    EXPECT_TRUE(isOwnOrigin(nullptr, "127.0.0.1:8080"));
    EXPECT_TRUE(isOwnOrigin("http://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_TRUE(isOwnOrigin("http://Radio.local:8080", "radio.local:8080"));
    EXPECT_TRUE(isOwnOrigin("HTTP://[::1]:8080", "[::1]:8080"));
    EXPECT_FALSE(isOwnOrigin("null", "127.0.0.1:8080"));
    EXPECT_FALSE(isOwnOrigin("http://evil.example.com", "127.0.0.1:8080"));
    EXPECT_FALSE(isOwnOrigin("http://127.0.0.1:8081", "127.0.0.1:8080"));
    EXPECT_FALSE(isOwnOrigin("https://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_FALSE(isOwnOrigin("http://127.0.0.1", "127.0.0.1:8080"));
    EXPECT_FALSE(isOwnOrigin("", "127.0.0.1:8080"));
    // Nothing after the scheme equals the empty Host, yet this must not pass as a match.
    EXPECT_FALSE(isOwnOrigin("http://", ""));
}

// Status 0 lets the request go on. The path is judged before the method, so PUT of the unknown
// '/x' gives 404 and not 405. Methods are case-sensitive, which makes 'get' a 405, and paths must
// match exactly: '/ws/' and '//' are unknown.
TEST(RequestCheck, OnlyGetAndHeadOfThePageAndGetOfTheSocket) {
    struct Row {
        const char* method;
        const char* path;
        int status;
    };
    const Row rows[] = {
        {"GET", "/", 0},
        {"HEAD", "/", 0},
        {"POST", "/", 405},
        {"PUT", "/", 405},
        {"DELETE", "/", 405},
        {"OPTIONS", "/", 405},
        {"get", "/", 405},
        {"GET", "/ws", 0},
        {"POST", "/ws", 405},
        {"HEAD", "/ws", 405},
        {"GET", "/index.html", 404},
        {"GET", "/ws/", 404},
        {"GET", "//", 404},
        {"GET", "/../etc/passwd", 404},
        {"PUT", "/x", 404},
        {"GET", "", 404},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(statusOfRequest(row.method, row.path), row.status)
            << row.method << " " << row.path;
    }
}

}  // namespace
}  // namespace frg
