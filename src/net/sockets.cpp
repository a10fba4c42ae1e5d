// TCP sockets: listen addresses read and written, listening sockets opened or taken over from
// systemd, and the non-blocking connections with their bounded input and output.
#include "net/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "base/failure.h"
#include "base/message_text.h"

namespace frg {
namespace {

// One string from its parts, appended in turn (GCC 12 warns falsely of overlapping copies in
// a chain of + that starts with a literal).
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        // The parts may be views of temporaries, such as the result of std::to_string: these live
        // until the caller's whole expression ends, and their bytes are copied here before that.
        text.append(part);
    }
    return text;
}

// The number must take up the whole text: "80x" stops at the x and is refused, as are "+80" and "
// 80", because from_chars accepts neither a plus sign nor blanks. "70000" reads as a number but
// fails the range.
std::optional<int> portOfText(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 ||
        port > 65535) {
        return std::nullopt;
    }
    return port;
}

// Tells the two forms apart by a colon alone, which no IPv4 literal holds; whether the text is a
// real address is left to inet_pton in socketAddressOf.
bool isIpv6(const std::string& host) {
    return host.find(':') != std::string::npos;
}

// The address in the socket's own form; false for text that is not a literal address.
bool socketAddressOf(const ListenAddress& address, sockaddr_storage& storage, socklen_t& length) {
    // Clears the fields not set below, such as the IPv6 scope and flow information, which bind
    // would otherwise read as garbage.
    std::memset(&storage, 0, sizeof storage);
    if (isIpv6(address.host)) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<std::uint16_t>(address.port));
        length = sizeof *in6;
        return inet_pton(AF_INET6, address.host.c_str(), &in6->sin6_addr) == 1;
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<std::uint16_t>(address.port));
    length = sizeof *in4;
    return inet_pton(AF_INET, address.host.c_str(), &in4->sin_addr) == 1;
}

std::string peerText(const sockaddr_storage& storage) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        return joined({"[", text, "]:", std::to_string(ntohs(in6->sin6_port))});
    }
    if (storage.ss_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
        return joined({text, ":", std::to_string(ntohs(in4->sin_port))});
    }
    // adopt() checks that a socket is a listening stream, not its family, so a Unix-domain
    // listener can get here; its clients have no address and port to show.
    return "local";
}

void makeNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string& error) {
    ListenAddress address;
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // The size is tested before the character after the bracket is read, so "[::1]" is refused
        // without reading past its end.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = joined({"'", escapedForMessage(text), "' is not [ADDRESS]:PORT"});
            return std::nullopt;
        }
        // In "[::1]:4533" the bracket closes at index 4: the host is the 3 characters from index
        // 1, the port all from index 6.
        address.host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
        if (!isIpv6(address.host)) {
            error = joined({"brackets are for IPv6 addresses: '", escapedForMessage(text), "'"});
            return std::nullopt;
        }
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        // Split at the last colon, "::1:4533" leaves the host "::1", whose own colons give it
        // away, and the error can suggest "[::1]:4533". With ":4533" the host becomes empty, not
        // the default, and is refused further down.
        address.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        if (isIpv6(address.host)) {
            error = joined({"an IPv6 address goes in brackets: '[", escapedForMessage(address.host),
                            "]:", escapedForMessage(port), "'"});
            return std::nullopt;
        }
    }
    const std::optional<int> number = portOfText(port);
    if (!number) {
        error = joined({"'", escapedForMessage(port), "' is not a TCP port (1 to 65535)"});
        return std::nullopt;
    }
    address.port = *number;
    sockaddr_storage storage;
    socklen_t length = 0;
    // Converted only to check the host; the result is dropped, and open() converts again. A name
    // such as "localhost" fails here.
    if (!socketAddressOf(address, storage, length)) {
        error = joined({"'", escapedForMessage(address.host), "' is not an IPv4 or IPv6 address"});
        return std::nullopt;
    }
    return address;
}

std::string addressText(const ListenAddress& address) {
    const std::string port = std::to_string(address.port);
    return isIpv6(address.host) ? joined({"[", address.host, "]:", port})
                                : joined({address.host, ":", port});
}

bool isLoopback(const ListenAddress& address) {
    sockaddr_storage storage;
    socklen_t length = 0;
    if (!socketAddressOf(address, storage, length)) {
        return false;
    }
    if (storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&storage);
    return (ntohl(in4->sin_addr.s_addr) >> 24) == 127;
}

Listener Listener::open(const ListenAddress& address) {
    const std::string name = addressText(address);
    sockaddr_storage storage;
    socklen_t length = 0;
    if (!socketAddressOf(address, storage, length)) {
        throw Failure(message::kBadFileName, "listen", name);
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw Failure(message::kDeviceUnavailable, "listen", name, errno);
    }
    // From here the Listener owns the descriptor, so the throw below closes it. The errno is read
    // into the Failure before that close can change it.
    Listener listener(fd, name);
    const int on = 1;
    // Both options must be set before bind, which is what heeds them. This one lets a restarted
    // program take the port while old connections still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (storage.ss_family == AF_INET6) {
        // Keeps "[::]" from also claiming the IPv4 side of the port, so a separate IPv4 listener
        // can share the number.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        throw Failure(message::kDeviceUnavailable, "listen", name, errno);
    }
    return listener;
}

// Ownership passes only at the last line, unlike in open(): each throw comes before a Listener
// exists, so nothing closes the caller's descriptor.
Listener Listener::adopt(int fd, std::string name) {
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
        if (errno == ENOTSOCK) {
            throw Failure(message::kDeviceUnavailable, "adopt", name, 0, "not a socket");
        }
        throw Failure(message::kDeviceUnavailable, "adopt", name, errno);
    }
    if (type != SOCK_STREAM) {
        throw Failure(message::kDeviceUnavailable, "adopt", name, 0, "not a stream socket");
    }
    int listening = 0;
    // getsockopt writes the size back through this variable, so it is set afresh for each call.
    length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0) {
        throw Failure(message::kDeviceUnavailable, "adopt", name, 0,
                      "not a listening socket (a unit with Accept=yes hands over connections, "
                      "not sockets that listen; serve needs Accept=no)");
    }
    // Done only after all checks, so that a descriptor refused above keeps its flags.
    makeNonBlocking(fd);
    return Listener(fd, std::move(name));
}

// The moved-from object is left with -1, which its destructor skips; otherwise both objects would
// close the same descriptor.
Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

Listener::~Listener() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int Listener::accept(std::string& peer) {
    for (;;) {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&storage), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            // Each reply goes at once, never held back to be sent with the next.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            peer = peerText(storage);
            return fd;
        }
        // A connection that was reset before it was taken is simply gone.
        if (errno == EINTR || errno == ECONNABORTED) {
            continue;
        }
        // Nothing runs between accept4 and this return that could change errno, which the caller
        // reads; `peer` is left as it was.
        return -1;
    }
}

std::vector<int> handedOverDescriptors(const EnvironmentLookup& environment, long ownPid,
                                       std::string& error) {
    constexpr int kFirst = 3;  // SD_LISTEN_FDS_START
    const char* pid = environment("LISTEN_PID");
    const char* count = environment("LISTEN_FDS");
    if (pid == nullptr || count == nullptr) {
        return {};
    }
    long forPid = 0;
    int n = 0;
    const std::string_view pidText = pid;
    const std::string_view countText = count;
    const auto pidRead = std::from_chars(pidText.data(), pidText.data() + pidText.size(), forPid);
    const auto countRead =
        std::from_chars(countText.data(), countText.data() + countText.size(), n);
    // A count too large for an int gets past this test: from_chars then leaves n at 0 and stops
    // after the digits. It is caught below as too many sockets, which describes it better than
    // "not a number".
    if (pidRead.ec != std::errc() || pidRead.ptr != pidText.data() + pidText.size() ||
        countRead.ec == std::errc::invalid_argument ||
        countRead.ptr != countText.data() + countText.size() || n < 0) {
        error = "LISTEN_PID or LISTEN_FDS is not a number";
        return {};
    }
    // Comes before the limit, so that a large count meant for another process is no error here.
    if (forPid != ownPid) {
        return {};
    }
    if (countRead.ec == std::errc::result_out_of_range || n > kMostHandedOver) {
        error = "LISTEN_FDS=" + escapedForMessage(countText) + ": more than " +
                std::to_string(kMostHandedOver) + " sockets handed over";
        return {};
    }
    std::vector<int> fds;
    // A count of 2 gives descriptors 3 and 4, a count of 0 an empty list without an error. Whether
    // they are usable sockets is for Listener::adopt() to find out.
    for (int fd = kFirst; fd < kFirst + n; ++fd) {
        fds.push_back(fd);
    }
    return fds;
}

// Takes over `fd`, which must be open: the destructor closes it without a test, and since copying
// is deleted it does so once.
Connection::Connection(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {}

Connection::~Connection() {
    ::close(fd_);
}

// The limit itself still allows reading: a line of exactly 1024 bytes is valid, and its line end
// may be yet to come.
bool Connection::wantsInput() const {
    return !inputEnded_ && input_.find('\n') == std::string::npos && input_.size() <= kLineLimit;
}

bool Connection::readInput() {
    char buffer[2 * kLineLimit];
    // Call this only while wantsInput() holds: at most 1024 bytes wait then, so at least 1024 of
    // the 2048 are free. With no room recv would return 0, which looks like the peer's end.
    const std::size_t room = sizeof buffer - input_.size();
    const ssize_t n = ::recv(fd_, buffer, room, MSG_DONTWAIT);
    if (n > 0) {
        input_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return true;
    }
    // Set for an orderly end and for an error alike: wantsInput() stays false from now on, and a
    // last line without its end can be taken.
    inputEnded_ = true;
    return n == 0;
}

std::optional<std::string> Connection::takeLine() {
    const std::size_t end = input_.find('\n');
    if (end == std::string::npos && inputEnded_ && !input_.empty() && input_.size() <= kLineLimit) {
        return std::exchange(input_, {});
    }
    // A line over the limit is left where it is, so lineTooLong() keeps reporting it.
    if (end == std::string::npos || end > kLineLimit) {
        return std::nullopt;
    }
    std::string line = input_.substr(0, end);
    // Removes the line end too: "f\nm\n" yields "f" and leaves "m\n". A carriage return stays in
    // the line for the request parser to drop.
    input_.erase(0, end + 1);
    return line;
}

// The length is not looked at: for a line over the limit this is true while takeLine() gives
// nothing, so a loop over waiting lines must ask lineTooLong() as well.
bool Connection::hasLine() const {
    return input_.find('\n') != std::string::npos || (inputEnded_ && !input_.empty());
}

void Connection::putBackLine(std::string_view text) {
    // The line end that takeLine() removed is added again, or the rest would run into the next
    // line: "+m" before "f\n" becomes "+m\nf\n".
    input_.insert(0, std::string(text) + '\n');
}

bool Connection::hasPartialLine() const {
    return !inputEnded_ && !input_.empty() && input_.find('\n') == std::string::npos;
}

bool Connection::lineTooLong() const {
    // Only the first waiting line is measured, with or without its end: 1024 bytes pass, 1025 do
    // not.
    const std::size_t end = input_.find('\n');
    return (end == std::string::npos ? input_.size() : end) > kLineLimit;
}

bool Connection::queueReply(std::string_view reply) {
    // Tested before anything is appended, so a reply is never cut: with 65000 bytes waiting, 536
    // more still fit and 537 do not.
    if (output_.size() + reply.size() > kOutputLimit) {
        return false;
    }
    output_.append(reply);
    return writeOutput();
}

bool Connection::writeOutput() {
    while (!output_.empty()) {
        // MSG_NOSIGNAL: a peer that has gone is an error here, not SIGPIPE.
        const ssize_t n = ::send(fd_, output_.data(), output_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            output_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full socket is no failure: the rest stays queued, and the caller writes again once
            // the socket takes more.
            return true;
        }
        return false;
    }
    // Reached only with the queue empty, so the end follows the last reply byte; shutDown_ keeps
    // later calls from repeating it.
    if (finishing_ && !shutDown_) {
        ::shutdown(fd_, SHUT_WR);
        shutDown_ = true;
    }
    return true;
}

void Connection::finishSending() {
    // Must be set before writeOutput(), which ends the sending side itself when nothing is left to
    // send; otherwise the later call that empties the queue does it. Requests still waiting are
    // dropped unanswered.
    finishing_ = true;
    input_.clear();
    writeOutput();
}

bool Connection::drainInput() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Everything that had arrived is gone but the peer may send more, so the connection
            // has to be kept and polled further.
            return true;
        }
        inputEnded_ = true;
        return false;
    }
}

}  // namespace frg
