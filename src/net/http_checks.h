// What `serve --http` takes of a request before anything else, without sockets: the Host a
// page may be reached by (a page of another site that has its name point here must not reach
// the receiver), the Origin of a WebSocket handshake, and the paths and methods there are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace frg {

// The names a Host header may give besides IP literals (IPv4, or IPv6 in brackets) and
// "localhost": this machine's own host name (and that name with ".local"), and the names given
// with --http-host. Names compare without regard to case.
struct HostNames {
    std::vector<std::string> names;

    // Whether `host`, a Host header's value (a name or literal, a ":port" after it or not), is
    // one this server answers to. An empty or missing Host is not.
    bool allows(std::string_view host) const;
};

// The names of this machine's host name `hostName` ("radio" gives "radio" and "radio.local")
// and of `given` (--http-host), for HostNames. An empty host name gives none.
HostNames hostNamesOf(std::string_view hostName, const std::vector<std::string>& given);

// Whether a WebSocket handshake whose Origin header is `origin` (nullptr: none) comes from the
// page itself, reached at `host`: "http://" and the Host header, without regard to case.
// Without an Origin (a script, not a browser) the handshake is taken; "null" (a sandboxed
// frame, a file) is not.
bool isOwnOrigin(const char* origin, std::string_view host);

// What a request's method and path are answered with, before any page or socket: 0 to go on
// (GET or HEAD of "/", GET of "/ws"), else the HTTP status: 405 for another method of a path
// that is there, 404 for a path that is not.
int statusOfRequest(std::string_view method, std::string_view path);

// The text of each status the server sends itself ("Not Found").
std::string_view statusText(int status);

}  // namespace frg
