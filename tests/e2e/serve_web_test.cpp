// `frg9600 serve --http` end to end: the real program, its web page and WebSocket over real
// TCP sockets on the loopback, spoken to by a small WebSocket client of the test's own (the
// handshake and frames of RFC 6455 over a raw socket), the far end of a serial line standing for
// the receiver. The real browser's tests of the page are elsewhere.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "link/commands.h"
#include "serve_runner.h"

namespace frg::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Reads what comes until the peer closes or `limit` passes.
std::string readAll(int fd, milliseconds limit = kPatience) {
    // Timeout, error and orderly close all end the same way: the caller gets whatever has come so
    // far, perhaps nothing, and must judge by the content.
    std::string got;
    const auto end = Clock::now() + limit;
    for (;;) {
        // The remaining time is worked out anew each round, so a peer that trickles bytes cannot
        // stretch the limit. It is tested before poll() because a negative timeout would make
        // poll() wait for ever.
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
            return got;
        }
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 is the peer's orderly close and a negative value an error; what came before either is
        // still returned.
        if (n <= 0) {
            return got;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// One plain HTTP request, its whole answer (the server closes the connection after it).
std::string httpAnswer(int port, const std::string& request) {
    // Each request gets a connection of its own, since readAll() takes the close as the end of the
    // answer. A server that kept the connection open would cost the whole of kPatience here.
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    const int fd = connectTo(port);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer = readAll(fd);
    ::close(fd);
    return answer;
}

// The path goes out exactly as written, neither escaped nor normalised, so that "/../etc/passwd"
// reaches the server as such. The Host header is the caller's choice and need not match the
// address connected to.
std::string get(int port, const std::string& path, const std::string& host) {
    return httpAnswer(port, "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
}

// Reads the three digits after the nine characters of the version: "HTTP/1.1 403 Forbidden" gives
// 403. An answer too short or not beginning as HTTP/1.0 or 1.1 gives 0, which no test expects, so
// a missing answer fails the comparison instead of throwing.
int statusOf(const std::string& answer) {
    return answer.size() > 12 && answer.compare(0, 9, "HTTP/1.1 ") == 0
               ? std::stoi(answer.substr(9, 3))
               : (answer.size() > 12 && answer.compare(0, 9, "HTTP/1.0 ") == 0
                      ? std::stoi(answer.substr(9, 3))
                      : 0);
}

// The + 2 keeps the line end of the last header, so a search for "\r\nName: value\r\n" finds the
// last header as well as the others. Without a blank line in the answer npos + 2 wraps round to 1
// and a single character is left, which statusOf() reads as 0.
std::string headersOf(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n\r\n") + 2);
}

// One page's WebSocket, as a script (or the page) speaks it.
class Page {
  public:
    // One frame as parse() cuts it from the stream. The FIN bit is not kept, so the callers take
    // each frame as a whole message.
    struct Frame {
        int opcode = -1;  // -1: none came, or the connection ended
        std::string payload;
    };

    // Connects and sends the handshake; the answer's status line and headers are in head().
    // `origin` empty: none sent.
    Page(int port, const std::string& host, const std::string& origin, int receiveBuffer = 0)
        : fd_(connectTo(port, receiveBuffer)) {
        // The key is a fixed one, and the accept value the server derives from it is not compared:
        // upgraded() goes by the status alone.
        std::string request = "GET /ws HTTP/1.1\r\nHost: " + host +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n";
        if (!origin.empty()) {
            request += "Origin: " + origin + "\r\n";
        }
        request += "\r\n";
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        // The handshake's answer may come in pieces, so reading goes on until the blank line. A
        // refusal also ends here, with its status in head_; a connection that ends early leaves
        // head_ as far as it came, and upgraded() is then false.
        const auto end = Clock::now() + kPatience;
        while (head_.find("\r\n\r\n") == std::string::npos && Clock::now() < end) {
            if (!fill()) {
                break;
            }
        }
        const std::size_t headEnd = head_.find("\r\n\r\n");
        // The server may send its first message right behind the handshake, and both can arrive in
        // one read. What follows the blank line is therefore moved to buffer_, where parse() looks
        // first; dropping it would lose the opening state. It must be copied before head_ is cut.
        // The cut at + 2 keeps the last header's line end.
        if (headEnd != std::string::npos) {
            buffer_ = head_.substr(headEnd + 4);
            head_.resize(headEnd + 2);
        }
    }
    Page(int port, int receiveBuffer = 0)
        : Page(port, "127.0.0.1:" + std::to_string(port),
               "http://127.0.0.1:" + std::to_string(port), receiveBuffer) {}
    ~Page() {
        // The connection is closed without a close frame, as when a browser vanishes; a test that
        // wants the orderly way sends opcode 8 itself.
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time, by then perhaps another connection's.
    // The tests that need many pages hold them by unique_ptr.
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    const std::string& head() const { return head_; }
    bool upgraded() const { return head_.compare(0, 12, "HTTP/1.1 101") == 0; }
    int fd() const { return fd_; }

    // One frame, masked as a client's must be.
    void send(std::string_view payload, int opcode = 1) {
        // The high bit marks the frame as final, so a message goes out in one frame: 0x81 starts a
        // text, 0x88 a close.
        std::string frame;
        frame += static_cast<char>(0x80 | opcode);
        const std::size_t n = payload.size();
        // RFC 6455 has three forms of length, and the high bit beside it says that a mask follows.
        // 5 bytes give 0x85; 4096 bytes give 0xFE 0x10 0x00, the 126 meaning that two bytes of
        // length come next, high byte first.
        if (n < 126) {
            frame += static_cast<char>(0x80 | n);
        } else if (n < 65536) {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(n >> 8);
            frame += static_cast<char>(n & 0xff);
        } else {
            frame += static_cast<char>(0x80 | 127);
            // After 127 the length takes eight bytes, the highest first.
            for (int shift = 56; shift >= 0; shift -= 8) {
                frame += static_cast<char>((n >> shift) & 0xff);
            }
        }
        // A fixed mask does, as the server undoes it with the four bytes sent along. Each value is
        // below 0x80, so the braces do not narrow where char is signed.
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(mask, 4);
        // The mask is counted from the first byte of the payload, not of the frame: byte 5 is
        // combined with mask[1].
        for (std::size_t i = 0; i < n; ++i) {
            frame += static_cast<char>(payload[i] ^ mask[i % 4]);
        }
        ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
    }
    void sendJson(const json& message) { send(message.dump()); }

    // The next frame, waiting up to `limit`.
    Frame receive(milliseconds limit = kPatience) {
        // Frames already in buffer_ are handed out first, without touching the socket and even
        // when the limit is 0. Several frames that arrived in one read thus come out one call at a
        // time.
        const auto end = Clock::now() + limit;
        for (;;) {
            if (std::optional<Frame> frame = parse()) {
                return *frame;
            }
            const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
            pollfd ready{fd_, POLLIN, 0};
            // On a timeout a half-received frame stays in buffer_, and a later call goes on with
            // it.
            if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
                return {};
            }
            std::string more;
            // A connection that ended gives the same opcode -1 as a timeout; the callers cannot
            // tell the two apart.
            if (!fillInto(more)) {
                return {};
            }
            buffer_ += more;
        }
    }
    // The next text message as JSON; null when none came.
    json receiveMessage(milliseconds limit = kPatience) {
        // Pings (9) and pongs (10) are passed over, no pong being sent back, and the limit starts
        // afresh after each. A close frame gives null and is used up by that, so closeCode()
        // called afterwards no longer finds it. A text that is not JSON makes parse() throw, which
        // fails the test.
        for (;;) {
            const Frame frame = receive(limit);
            if (frame.opcode == 1) {
                return json::parse(frame.payload);
            }
            if (frame.opcode != 9 && frame.opcode != 10) {
                return nullptr;
            }
        }
    }
    // The first message of type `type` whose `field` is `value`, among those passed over by
    // earlier calls and then those that come; null when none comes. The answer to a request and
    // the state it sets may come in either order.
    json receiveUntil(const std::string& type, const std::string& field, const json& value,
                      milliseconds limit = kPatience) {
        // A field the message lacks counts as null, so it matches a `value` of null. With the
        // field "type" and the type's own name as value, the first message of that type matches.
        const auto matches = [&](const json& m) {
            return m["type"] == type && m.value(field, json()) == value;
        };
        // The oldest kept message is tried first. It is copied out before the erase, which
        // destroys it and makes the iterator invalid; the return follows at once.
        for (auto it = passed_.begin(); it != passed_.end(); ++it) {
            if (matches(*it)) {
                json found = *it;
                passed_.erase(it);
                return found;
            }
        }
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            // The cast rounds down, so within the last millisecond the limit would be 0 and
            // receive() would not wait at all; the added millisecond prevents that.
            json message = receiveMessage(
                std::chrono::duration_cast<milliseconds>(end - Clock::now()) + milliseconds(1));
            // Null can also mean that the connection ended, so this may return well before the
            // limit.
            if (message.is_null()) {
                return nullptr;
            }
            if (matches(message)) {
                return message;
            }
            // Kept for a later receiveUntil(): a state that came before the awaited answer is
            // found by the next call. receiveMessage() does not look here; it goes on with what is
            // new on the socket.
            passed_.push_back(std::move(message));
        }
        return nullptr;
    }
    // The close the server sent: its code, 0 when the connection ended without one.
    int closeCode(milliseconds limit = kPatience) {
        // Whatever was still queued before the close is read and dropped, so the messages are lost
        // to later calls. The limit applies to each frame, and running into it gives 0 too.
        for (;;) {
            const Frame frame = receive(limit);
            if (frame.opcode == 8) {
                // The code is two bytes, high first: 0x03 0xE9 is 3 * 256 + 233 = 1001. The casts
                // matter because a signed char would turn 0xE9 into a negative number. 1005 is the
                // code RFC 6455 reserves for a close that carried none.
                return frame.payload.size() >= 2
                           ? (static_cast<unsigned char>(frame.payload[0]) << 8) |
                                 static_cast<unsigned char>(frame.payload[1])
                           : 1005;
            }
            if (frame.opcode == -1) {
                return 0;
            }
        }
    }

  private:
    bool fill() { return fillInto(head_); }
    // Makes one read, waiting up to kPatience for it. False stands for silence, an error or the
    // peer's close alike. Called from receive(), which has already polled, it finds its data
    // waiting.
    bool fillInto(std::string& into) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(kPatience.count())) <= 0) {
            return false;
        }
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // Cuts one frame off the front of buffer_. Until the frame is complete nothing is consumed, so
    // each call can start over from the first byte once more has been appended.
    std::optional<Frame> parse() {
        if (buffer_.size() < 2) {
            return std::nullopt;
        }
        // Without the cast a byte from 0x80 up would be negative where char is signed, and spoil
        // the lengths put together below.
        const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(buffer_[i]); };
        // The mask bit is dropped. A server's frames are unmasked under RFC 6455, so no key is
        // looked for and the payload follows the length directly.
        std::size_t length = byte(1) & 0x7f;
        std::size_t offset = 2;
        if (length == 126) {
            if (buffer_.size() < 4) {
                return std::nullopt;
            }
            // Two bytes, high first: 0x01 0x2C is a payload of 300 bytes, beginning at offset 4.
            length = (byte(2) << 8) | byte(3);
            offset = 4;
        } else if (length == 127) {
            if (buffer_.size() < 10) {
                return std::nullopt;
            }
            // The 127 was only the marker; the length is built anew from the next eight bytes.
            length = 0;
            for (std::size_t i = 2; i < 10; ++i) {
                length = (length << 8) | byte(i);
            }
            offset = 10;
        }
        // The header is here but not yet the whole payload: wait for the rest.
        if (buffer_.size() < offset + length) {
            return std::nullopt;
        }
        Frame frame{byte(0) & 0x0f, buffer_.substr(offset, length)};
        // Bytes past this frame already belong to the next one and stay.
        buffer_.erase(0, offset + length);
        return frame;
    }

    int fd_;
    // The status line and headers, without the blank line, once the constructor has seen the end
    // of them.
    std::string head_;
    // Received and not yet parsed; it begins at a frame's first byte, and the last frame in it may
    // be incomplete.
    std::string buffer_;
    // Messages receiveUntil() read while looking for another, in the order they came.
    std::vector<json> passed_;
};

// An IPv4 address of this machine other than the loopback, as a page on the network reaches
// it (only its text is used: nothing is sent to it). The loopback where there is none.
std::string ownAddress() {
    std::string found = "127.0.0.1";
    ifaddrs* list = nullptr;
    // Nothing has been allocated when the call fails, so this return has no list to free.
    if (getifaddrs(&list) != 0) {
        return found;
    }
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // An interface may have no address at all, hence the null test before its family is read.
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                      sizeof text);
            // rfind() from position 0 can match nowhere but at the start, so this asks whether the
            // text begins with "127.". The first address that does not is taken.
            if (std::string(text).rfind("127.", 0) != 0) {
                found = text;
                break;
            }
        }
    }
    freeifaddrs(list);
    return found;
}

std::string hostName() {
    // The array starts as zeros and its last byte is withheld from gethostname(), so the name is
    // terminated even when it had to be cut.
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return name;
}

// In these tests the far end is made before serve, which needs its path, and so is destroyed after
// it. HEAD must give the status of GET without the page. No bytes at the far end means that
// looking at the page sends the receiver nothing. The framing headers are checked by the next
// test, over many kinds of answer.
TEST(ServeWeb, ThePageIsServedWithTheFramingHeadersAndNoCors) {
    SerialFarEnd far;
    WebServeRun serve({}, far.path());
    const std::string answer = get(serve.httpPort(), "/", serve.host());
    EXPECT_EQ(statusOf(answer), 200) << answer;
    EXPECT_NE(answer.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(answer.find("<!DOCTYPE html>"), std::string::npos);
    const std::string head =
        httpAnswer(serve.httpPort(), "HEAD / HTTP/1.1\r\nHost: " + serve.host() + "\r\n\r\n");
    EXPECT_EQ(statusOf(head), 200);
    EXPECT_EQ(head.find("<!DOCTYPE html>"), std::string::npos);
    EXPECT_TRUE(far.bytes().empty());
}

// Every answer, the refusals and the library's own error answers too, forbids framing; none
// carries a CORS header.
TEST(ServeWeb, EveryAnswerCarriesTheFramingHeaders) {
    SerialFarEnd far;
    WebServeRun serve({}, far.path());
    const int port = serve.httpPort();
    const std::string host = serve.host();
    struct Row {
        std::string request;
        int status;
    };
    // One row for each way an answer comes about: the page, a foreign Host, an unknown path, a
    // wrong method, /ws without an upgrade, a request line over the limit and a browser's
    // preflight. The preflight gets 405 with no Access-Control header, on which a browser gives up
    // the cross-origin request it was asking for.
    const Row rows[] = {
        {"GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: evil.example.com\r\n\r\n", 403},
        {"GET /nothing HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 404},
        {"POST / HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n", 405},
        {"GET /ws HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 426},
        {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 400},
        {"OPTIONS / HTTP/1.1\r\nHost: " + host +
             "\r\nOrigin: http://evil.example.com\r\n"
             "Access-Control-Request-Method: POST\r\n\r\n",
         405},
    };
    for (const Row& row : rows) {
        // Cut to the headers so that text in the body cannot satisfy or fail the searches, and so
        // that a failure's trace stays short.
        const std::string answer = headersOf(httpAnswer(port, row.request));
        SCOPED_TRACE(answer);
        EXPECT_EQ(statusOf(answer), row.status);
        EXPECT_NE(answer.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos);
        EXPECT_NE(answer.find("\r\nContent-Security-Policy: frame-ancestors 'none'\r\n"),
                  std::string::npos);
        EXPECT_EQ(answer.find("Access-Control-"), std::string::npos);
    }
}

// The Host is judged before the path: with a foreign one "/nothing" gives 403 and not 404, and
// "/ws" 403 and not 426.
TEST(ServeWeb, AForeignHostIsRefusedOnEveryPathAndTheMachinesOwnNamesAreTaken) {
    SerialFarEnd far;
    WebServeRun serve({"--http-host", "shack.example.org"}, far.path());
    const int port = serve.httpPort();
    const std::string ownPort = ":" + std::to_string(port);
    for (const char* path : {"/", "/ws", "/nothing", "/../etc/passwd"}) {
        EXPECT_EQ(statusOf(get(port, path, "evil.example.com" + ownPort)), 403) << path;
    }
    EXPECT_EQ(statusOf(httpAnswer(port, "GET / HTTP/1.0\r\n\r\n")), 403);  // no Host at all
    // After DNS rebinding a browser sends a Host and an Origin that agree with each other.
    // Comparing the two would let this through; it is refused because the Host is none of the
    // names serve answers to.
    Page rebinding(port, "evil.example.com" + ownPort, "http://evil.example.com" + ownPort);
    EXPECT_EQ(statusOf(rebinding.head()), 403);
    // Each name must do both for the page and for its WebSocket, whose Origin is then that same
    // name. Where the machine has no other address, ownAddress() gives the loopback and the row
    // merely repeats it.
    for (const std::string& host :
         {ownAddress() + ownPort, std::string("localhost") + ownPort, hostName() + ownPort,
          hostName() + ".local" + ownPort, std::string("shack.example.org") + ownPort}) {
        EXPECT_EQ(statusOf(get(port, "/", host)), 200) << host;
        Page page(port, host, "http://" + host);
        EXPECT_TRUE(page.upgraded()) << host << "\n" << page.head();
        EXPECT_EQ(page.receiveMessage()["type"], "state") << host;
    }
}

TEST(ServeWeb, AHandshakeFromAnotherOriginOrNullIsRefusedAndOneWithoutOriginTaken) {
    SerialFarEnd far;
    WebServeRun serve({}, far.path());
    const int port = serve.httpPort();
    const std::string host = serve.host();
    // The Origin must match the Host of the same request. "localhost" is refused although it is a
    // name of this machine, because the request went to another; https differs in the scheme
    // alone; the last one begins with the accepted origin, so a comparison of the beginning would
    // take it.
    const std::vector<std::string> origins = {
        "http://evil.example.com", "null", "http://localhost:" + std::to_string(port),
        "https://" + host, "http://" + host + ".evil.example.com"};
    for (const std::string& origin : origins) {
        Page page(port, host, origin);
        EXPECT_EQ(statusOf(page.head()), 403) << origin;
        EXPECT_FALSE(page.upgraded());
    }
    // A browser sends an Origin with a WebSocket handshake; a script need not, so its absence is
    // no ground for refusal.
    Page script(port, host, "");
    EXPECT_TRUE(script.upgraded()) << script.head();
    EXPECT_EQ(script.receiveMessage()["type"], "state");
    Page own(port);
    EXPECT_TRUE(own.upgraded()) << own.head();
    EXPECT_TRUE(far.bytes().empty());
}

// No plain HTTP request changes anything: the requests' bodies never reach the line.
TEST(ServeWeb, OtherMethodsGet405AndSendNothing) {
    SerialFarEnd far;
    WebServeRun serve({}, far.path());
    // The body is made of the line protocol's own commands, so that if anything took it for
    // protocol input the receiver would be tuned and bytes would show at the far end.
    const std::string body = "F 145800000\nM USB 0\n";
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        const std::string answer = httpAnswer(
            serve.httpPort(), std::string(method) + " / HTTP/1.1\r\nHost: " + serve.host() +
                                  "\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\n\r\n" + body);
        EXPECT_EQ(statusOf(answer), 405) << method;
        EXPECT_NE(answer.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << answer;
    }
    EXPECT_EQ(statusOf(httpAnswer(serve.httpPort(), "POST /ws HTTP/1.1\r\nHost: " + serve.host() +
                                                        "\r\nContent-Length: 0\r\n\r\n")),
              405);
    // That nothing was sent can be seen only after giving it time to arrive.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(far.bytes().empty());
    // Asked for the frequency, serve answers with an error as none has been set. Had a body got
    // through, this would be 145800000.
    EXPECT_EQ(protocolExchange(serve.listenPort(), "f"), "RPRT -11\n");
}

TEST(ServeWeb, AnOverLongRequestIsRefusedAMissingPathIs404AndServeLivesOn) {
    SerialFarEnd far;
    WebServeRun serve({}, far.path());
    const int port = serve.httpPort();
    const std::string host = serve.host();
    // Here any status from 400 to 499 will do for the long line and the long header; what counts
    // is that serve goes on answering afterwards.
    const int longLine = statusOf(get(port, "/" + std::string(9000, 'a'), host));
    EXPECT_GE(longLine, 400);
    EXPECT_LT(longLine, 500);
    const int longHeader =
        statusOf(httpAnswer(port, "GET / HTTP/1.1\r\nHost: " + host +
                                      "\r\nX-A: " + std::string(9000, 'b') + "\r\n\r\n"));
    EXPECT_GE(longHeader, 400);
    EXPECT_LT(longHeader, 500);
    // The page has the one path "/", and "/ws/" is not "/ws". The encoded dots get the same 404 as
    // any unknown path.
    EXPECT_EQ(statusOf(get(port, "/index.html", host)), 404);
    EXPECT_EQ(statusOf(get(port, "/ws/", host)), 404);
    EXPECT_EQ(statusOf(get(port, "/%2e%2e/etc/passwd", host)), 404);
    Page page(port);
    EXPECT_TRUE(page.upgraded()) << page.head() << serve.err();
    EXPECT_TRUE(serve.running());
}

TEST(ServeWeb, PagesTuneAndSetTheModeAndEveryPageSeesEveryChange) {
    SerialFarEnd far;
    WebServeRun serve({"--tune", "145.8"}, far.path());
    Page a(serve.httpPort());
    Page b(serve.httpPort());
    ASSERT_TRUE(a.upgraded() && b.upgraded()) << a.head() << b.head() << serve.err();
    // A new page is told the whole state at once: the frequency from --tune, set by the start, and
    // no mode, as none has been chosen yet.
    const json first = a.receiveMessage();
    EXPECT_EQ(first["frequency"], "145.8");
    EXPECT_EQ(first["mode"], nullptr);
    EXPECT_EQ(first["setBy"], (json{{"by", "start"}}));
    EXPECT_EQ(first["line"], (json{{"ok", true}}));
    b.receiveMessage();

    // The blanks around the number and the decimal comma are accepted on purpose; the state then
    // shows the same value as "145.5".
    a.sendJson(json{{"type", "tune"}, {"mhz", " 145,5 "}, {"id", 1}});
    EXPECT_EQ(a.receiveUntil("answer", "id", 1)["ok"], true);
    const json seenByA = a.receiveUntil("state", "frequency", "145.5");
    // One change is worded for each reader: the page that made it sees "this page", the others
    // "another page", with the same address in both.
    EXPECT_EQ(seenByA["setBy"]["by"], "this page");
    const json seenByB = b.receiveUntil("state", "frequency", "145.5");
    EXPECT_EQ(seenByB["setBy"]["by"], "another page");
    EXPECT_EQ(seenByB["setBy"]["address"], seenByA["setBy"]["address"]);

    b.sendJson(json{{"type", "mode"}, {"mode", "lsb"}, {"id", "m"}});
    EXPECT_EQ(b.receiveUntil("answer", "id", "m")["ok"], true);
    EXPECT_EQ(a.receiveUntil("state", "mode", "LSB")["modeWord"], "lsb");

    // The protocol counts in Hz and the pages in MHz, so 146000000 is shown as "146".
    EXPECT_EQ(protocolExchange(serve.listenPort(), "F 146000000"), "RPRT 0\n");
    const json byClient = a.receiveUntil("state", "frequency", "146");
    EXPECT_EQ(byClient["setBy"]["by"], "client");
    EXPECT_EQ(b.receiveUntil("state", "frequency", "146")["setBy"]["by"], "client");
    EXPECT_EQ(protocolExchange(serve.listenPort(), "f"), "146000000\n");

    // Four commands of five bytes each, in the order they were made: the start's 145.8, page a's
    // 145.5, page b's mode and the client's 146. The digits of a frequency can be read off the
    // bytes, 14 58 being 145.8.
    ASSERT_TRUE(far.waitForBytes(20));
    EXPECT_EQ(commandsAt(far), (std::vector<std::string>{"0A 14 58 00 00", "0A 14 55 00 00",
                                                         "10 01 01 01 01", "0A 14 60 00 00"}));
}

TEST(ServeWeb, RefusedRequestsAreAnsweredWithTheirWordsAndSendNothing) {
    SerialFarEnd far;
    WebServeRun serve({"--range", "2"}, far.path());
    Page page(serve.httpPort());
    EXPECT_EQ(page.receiveMessage()["rangeText"], "TURN ON FC-965DX CONVERTER");
    const std::pair<json, std::string> rows[] = {
        {{{"type", "tune"}, {"mhz", "70"}, {"id", 1}}, "TOO HIGH"},
        {{{"type", "tune"}, {"mhz", "14.12345"}, {"id", 2}}, "range 2 tunes in steps of 100 Hz"},
        {{{"type", "tune"}, {"mhz", "abc"}, {"id", 3}}, "not a frequency in MHz"},
        {{{"type", "mode"}, {"mode", "cw"}, {"id", 4}},
         "mode takes usb, lsb, am-wide, fm-narrow, am-narrow, fm-wide"},
    };
    // receiveMessage() and not receiveUntil(): the very next message must be the refusal, compared
    // whole, so that a state pushed after a refused request would fail the test.
    for (const auto& [request, error] : rows) {
        page.sendJson(request);
        const json answer = page.receiveMessage();
        EXPECT_EQ(
            answer,
            (json{{"type", "answer"}, {"id", request["id"]}, {"ok", false}, {"error", error}}));
    }
    // What cannot be parsed has no id to answer to, hence the type "error" instead of "answer".
    page.send("{not json");
    EXPECT_EQ(page.receiveMessage(), (json{{"type", "error"}, {"error", "malformed JSON"}}));
    page.sendJson(json{{"type", "spectrum"}});  // a type this server does not know: ignored
    page.sendJson(json{{"type", "tune"}, {"mhz", "14.1"}, {"id", 5}});
    // The unknown type was passed over in silence: a reply to it would have come before this one.
    EXPECT_EQ(page.receiveMessage()["id"], 5);
    ASSERT_TRUE(far.waitForBytes(5));
    // The single command is the accepted 14.1. Its digits read 074.1, which is 60 MHz higher, as
    // range 2 is received through the converter that rangeText asks for. The refused requests left
    // nothing on the line.
    EXPECT_EQ(commandsAt(far), (std::vector<std::string>{"0A 07 41 00 00"}));
}

TEST(ServeWeb, AMessageOver4KiBClosesThePageWith1009) {
    SerialFarEnd far;
    WebServeRun serve({}, far.path());
    Page page(serve.httpPort());
    // Takes the opening state off the queue, so that the next message read is the reply to what is
    // sent below.
    page.receiveMessage();
    page.send(std::string(4096, ' '));  // at the limit: JSON it is not, but it is taken
    EXPECT_EQ(page.receiveMessage()["error"], "malformed JSON");
    // One byte past the limit. 1009 is the WebSocket code for a message too big, and the page
    // opened afterwards shows that this one alone was closed.
    page.send(std::string(4097, ' '));
    EXPECT_EQ(page.closeCode(), 1009);
    Page other(serve.httpPort());
    EXPECT_TRUE(other.upgraded());
}

TEST(ServeWeb, PagesPastMaxClientsGet503BeforeTheUpgrade) {
    SerialFarEnd far;
    WebServeRun serve({"--max-clients", "2", "--verbose"}, far.path());
    Page one(serve.httpPort());
    Page two(serve.httpPort());
    ASSERT_TRUE(one.upgraded() && two.upgraded());
    // The refusal is a plain HTTP answer, so its status is in head(); no WebSocket exists yet that
    // could carry a close code.
    Page three(serve.httpPort());
    EXPECT_EQ(statusOf(three.head()), 503) << three.head();
    // The page itself is still served, and the pages count apart from the protocol's clients.
    EXPECT_EQ(statusOf(get(serve.httpPort(), "/", serve.host())), 200);
    EXPECT_EQ(protocolExchange(serve.listenPort(), "f"), "RPRT -11\n");
    // A page that has gone leaves its place to the next.
    one.send(std::string(), 8);
    EXPECT_NE(one.closeCode(), -1);
    const auto end = Clock::now() + kPatience;
    bool taken = false;
    // The place is freed some time after the close, so the attempt is repeated. Each refused Page
    // is destroyed at the end of its round and holds no place itself.
    while (!taken && Clock::now() < end) {
        Page four(serve.httpPort());
        taken = four.upgraded();
    }
    EXPECT_TRUE(taken);
}

// A page that asks and asks but never reads its answers is closed; the other pages and the
// clients go on meanwhile.
TEST(ServeWeb, APageThatNeverReadsIsClosedWithoutHoldingUpTheOthers) {
    SerialFarEnd far;
    WebServeRun serve({"--verbose"}, far.path());
    Page reader(serve.httpPort());
    reader.receiveMessage();
    // A small receive buffer fills after a few answers, so that serve's side is soon unable to
    // send any more.
    Page stuck(serve.httpPort(), 4096);
    ASSERT_TRUE(stuck.upgraded());
    // The reader connected first, so the stuck page is client 2. Waiting for the log line makes
    // sure of that number before it is searched for below.
    ASSERT_TRUE(serve.waitForErr("client 2 is a web page"));
    const auto end = Clock::now() + kPatience;
    bool closed = false;
    // Each round sends 200 requests and then looks in the log. Once serve has closed the
    // connection further sends just fail, MSG_NOSIGNAL keeping them from ending the test.
    while (!closed && Clock::now() < end) {
        for (int i = 0; i < 200; ++i) {
            stuck.send("{}");
        }
        closed = serve.err().find("client 2 closed") != std::string::npos;
    }
    EXPECT_TRUE(closed) << serve.err().substr(0, 2000);
    EXPECT_EQ(protocolExchange(serve.listenPort(), "F 145000000"), "RPRT 0\n");
    // The reader must see the client's change within a second, so the stuck page does not delay
    // what is sent to the others.
    EXPECT_FALSE(reader.receiveUntil("state", "frequency", "145", milliseconds(1000)).is_null());
}

TEST(ServeWeb, SigtermWith32PagesOpenEndsServeAndClosesEachPage) {
    SerialFarEnd far;
    WebServeRun serve({}, far.path());
    std::vector<std::unique_ptr<Page>> pages;
    for (int i = 0; i < 32; ++i) {
        pages.push_back(std::make_unique<Page>(serve.httpPort()));
        // Reading the opening state proves that the page is fully open before the signal is sent.
        ASSERT_EQ(pages.back()->receiveMessage()["type"], "state");
    }
    const auto signalled = Clock::now();
    serve.signal(SIGTERM);
    // The shell's convention for an end by signal: 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(serve.waitExit(), 128 + SIGTERM);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - signalled);
    // The bound is the benchmark's; here only that it ends by itself, well within patience.
    EXPECT_LT(took.count(), 1000) << took.count() << " ms";
    // serve has already exited, but what it sent stays readable in each socket. 1001 is the code
    // for an endpoint that is going away.
    for (auto& page : pages) {
        EXPECT_EQ(page->closeCode(), 1001);
    }
    EXPECT_EQ(serve.err(), "");
}

// A connection that has not become a page (a browser's preconnect that sends nothing, a request
// cut short) does not hold up the stop: the library's thread waiting for its request is woken.
TEST(ServeWeb, SigtermEndsServeAtOnceBesideConnectionsThatAreNotPagesYet) {
    struct Row {
        const char* name;
        std::string sent;
    };
    // Three stages at which a request can stall. The last has complete header lines and lacks just
    // the blank line that would end them.
    const std::vector<Row> rows{
        {"nothing sent", ""},
        {"a partial request line", "GET / HT"},
        {"headers not finished", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SerialFarEnd far;
        WebServeRun serve({}, far.path());
        // A real page stands beside the idle connection, to show that the stop still closes it
        // properly with 1001.
        Page page(serve.httpPort());
        ASSERT_EQ(page.receiveMessage()["type"], "state");
        const int idle = connectTo(serve.httpPort());
        ASSERT_GE(idle, 0);
        if (!row.sent.empty()) {
            ::send(idle, row.sent.data(), row.sent.size(), MSG_NOSIGNAL);
        }
        // The library's thread has taken the connection and waits for the rest of its request.
        std::this_thread::sleep_for(milliseconds(100));
        const auto signalled = Clock::now();
        serve.signal(SIGTERM);
        EXPECT_EQ(serve.waitExit(), 128 + SIGTERM);
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - signalled);
        // Not a speed figure (that is the benchmark's): a stop that waits for the library's
        // read to time out takes seconds.
        EXPECT_LT(took.count(), 500) << took.count() << " ms";
        EXPECT_EQ(page.closeCode(), 1001);
        EXPECT_EQ(serve.err(), "");
        ::close(idle);
    }
}

TEST(ServeWeb, EachStopSignalEndsServeWithThePagesClosed) {
    // serve is started afresh for each signal, as each one ends it. SIGPIPE is among them and
    // gives 141, like the others 128 plus its number.
    for (const int signal : {SIGINT, SIGHUP, SIGTERM, SIGUSR1, SIGPIPE}) {
        SCOPED_TRACE(signal);
        SerialFarEnd far;
        WebServeRun serve({}, far.path());
        Page page(serve.httpPort());
        ASSERT_EQ(page.receiveMessage()["type"], "state");
        serve.signal(signal);
        EXPECT_EQ(serve.waitExit(), 128 + signal);
        EXPECT_EQ(page.closeCode(), 1001);
    }
}

TEST(ServeWeb, ALinkPulledOutReachesEveryPageAndEndsWithStatusOne) {
    SerialFarEnd far;
    WebServeRun serve({}, far.path());
    Page a(serve.httpPort());
    Page b(serve.httpPort());
    a.receiveMessage();
    b.receiveMessage();
    // One command gets through first, so the line is known to have worked before it is pulled out.
    a.sendJson(json{{"type", "tune"}, {"mhz", "145.5"}, {"id", 1}});
    ASSERT_TRUE(far.waitForBytes(5));
    far.close();
    for (Page* page : {&a, &b}) {
        json state;
        // Reads until the close gives null and keeps the last state seen, since states from the
        // tuning may come before the one that reports the line.
        for (json m; !(m = page->receiveMessage()).is_null();) {
            if (m["type"] == "state") {
                state = m;
            }
        }
        EXPECT_EQ(state["line"]["ok"], false) << state;
        EXPECT_NE(state["line"]["message"].get<std::string>().find(far.path()), std::string::npos)
            << state;
    }
    // A lost line is a failure and not a stop asked for, hence 1 and no 128 + signal.
    EXPECT_EQ(serve.waitExit(), 1);
    EXPECT_NE(serve.err().find("frg9600: " + far.path() + " (COM1): "), std::string::npos)
        << serve.err();
}

TEST(ServeWeb, AnHttpAddressThatCannotBeListenedOnEndsServeAtStart) {
    SerialFarEnd far;
    WebServeRun holder({}, far.path());
    // The second serve gets a serial line of its own, so that the port of the page is the one
    // thing the two compete for.
    SerialFarEnd far2;
    const int listenPort = freePort();
    // The port the first one serves its page on is in use.
    const Finished done = runWithoutTerminal(
        {"serve", "--port", "1", "--range", "1", "--listen", std::to_string(listenPort), "--http",
         std::to_string(holder.httpPort())},
        "", {{"FRG9600_COM1", far2.path()}});
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(done.err, "frg9600: 127.0.0.1:" + std::to_string(holder.httpPort()) +
                            ": Address already in use\n");
    // The same port for --listen and --http can be seen from the arguments, so it counts as
    // misuse, status 2, whereas an address that cannot be had gives 1.
    const Finished misuse =
        runWithoutTerminal({"serve", "--port", "1", "--range", "1", "--listen",
                            std::to_string(listenPort), "--http", std::to_string(listenPort)},
                           "", {{"FRG9600_COM1", far2.path()}});
    EXPECT_EQ(misuse.status, 2);
    // Debian's CivetWeb has no IPv6: said at the start, not found out by a page.
    const Finished ipv6 = runWithoutTerminal({"serve", "--port", "1", "--range", "1", "--listen",
                                              std::to_string(listenPort), "--http", "[::1]:8080"},
                                             "", {{"FRG9600_COM1", far2.path()}});
    EXPECT_EQ(ipv6.status, 1);
    EXPECT_EQ(ipv6.err,
              "frg9600: [::1]:8080: this system's CivetWeb has no IPv6: give an IPv4 address to "
              "--http\n");
    EXPECT_NE(misuse.err.find("'--http' needs a port of its own"), std::string::npos) << misuse.err;
}

// serve --scan of two channels without a squelch, 10 ms a channel, its log in a folder of its own.
struct SteppingScan {
    // Static because it runs while serve is being initialised, when the object is not yet
    // complete; it uses nothing but the folder passed in.
    static std::vector<std::string> scanOf(const TemporaryDirectory& dir) {
        const std::string channels = dir.path() + "/channels.txt";
        // The stream is a temporary and closes at the end of this statement, so the list is
        // completely written before serve is started to read it.
        std::ofstream(channels) << "145.5 fm-narrow Simplex\n145.5125 fm-narrow Repeater input\n";
        return {"--scan",  channels, "--squelch-line", "none",
                "--dwell", "10",     "--log",          dir.path() + "/activity.tsv"};
    }
    // The order matters: serve's initialiser uses dir and far, so both must be declared before it.
    // Destruction runs the other way, so serve goes first, while its folder and line still exist.
    TemporaryDirectory dir;
    SerialFarEnd far;
    WebServeRun serve{scanOf(dir), far.path()};
};

// serve --scan's page: the scan in the state, the channel pushed at most 10 times a second
// while it steps (a sweep, 10 ms a channel), the page's Hold and Stop answered and shown.
TEST(ServeWeb, TheScanIsInTheStateItsChannelPushedAtMostTenTimesASecond) {
    SteppingScan station;
    WebServeRun& serve = station.serve;
    Page page(serve.httpPort());
    ASSERT_TRUE(page.upgraded()) << page.head();
    const json first = page.receiveUntil("state", "type", "state");
    ASSERT_TRUE(first.contains("scan")) << first;
    const json activity = page.receiveUntil("activity", "type", "activity");
    EXPECT_EQ(activity["all"], true);
    // States are counted over one second. Ten pushes a second and one more at the edge of the
    // window make the 11 allowed below.
    int states = 0;
    std::set<std::string> channelsShown;
    const auto end = Clock::now() + milliseconds(1000);
    while (Clock::now() < end) {
        const json m = page.receiveMessage(milliseconds(200));
        if (m.is_object() && m["type"] == "state") {
            ++states;
            EXPECT_EQ(m["scan"]["state"], "scanning");
            channelsShown.insert(m["scan"]["channel"]["name"].get<std::string>());
        }
    }
    // About 47 channels a second stepped; at most 10 of them shown, the latest each time.
    EXPECT_LE(states, 11);
    // The lower bound shows that the pushes are slowed and not stopped, and the two names that
    // both channels turn up among them.
    EXPECT_GE(states, 5);
    EXPECT_EQ(channelsShown.size(), 2u);
    page.sendJson(json{{"type", "scan"}, {"action", "hold"}, {"id", 1}});
    EXPECT_EQ(page.receiveUntil("answer", "id", 1)["ok"], true);
    // This may be a state from before the hold, kept while the answer was awaited, so it is
    // checked for no more than being there.
    const json held = page.receiveUntil("state", "type", "state");
    EXPECT_TRUE(held.is_object());
    json last;
    // Once held, the channel no longer changes and the pushes cease. Reading until 300 ms pass in
    // silence therefore leaves the final state in `last`.
    for (json m; (m = page.receiveMessage(milliseconds(300))).is_object();) {
        if (m["type"] == "state") {
            last = m;
        }
    }
    // No state came after the one already taken, so that one is the final state.
    if (last.is_null()) {
        last = held;
    }
    EXPECT_EQ(last["scan"]["state"], "held") << last;
    page.sendJson(json{{"type", "scan"}, {"action", "stop"}, {"id", 2}});
    EXPECT_EQ(page.receiveUntil("answer", "id", 2)["ok"], true);
    for (json m; (m = page.receiveMessage(milliseconds(300))).is_object();) {
        if (m["type"] == "state") {
            last = m;
        }
    }
    EXPECT_EQ(last["scan"]["state"], "stopped") << last;
    // The page is named by its address; the port is whichever the system gave this connection, so
    // only the beginning is compared.
    EXPECT_EQ(last["scan"]["stoppedBy"].get<std::string>().rfind("page 127.0.0.1:", 0), 0u) << last;
    // Stopped, Hold has nothing to hold.
    page.sendJson(json{{"type", "scan"}, {"action", "hold"}, {"id", 3}});
    const json refused = page.receiveUntil("answer", "id", 3);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "the scan is stopped");
}

// While the scan drives the receiver the pages say the scan set it, the same at each of its
// steps; a page's tuning names the page, and the scan is named again once it goes on.
TEST(ServeWeb, WhileTheScanDrivesTheReceiverThePagesSayTheScanSetIt) {
    SteppingScan station;
    WebServeRun& serve = station.serve;
    Page page(serve.httpPort());
    ASSERT_TRUE(page.upgraded()) << page.head();
    std::set<std::string> frequencies;
    const auto end = Clock::now() + milliseconds(600);
    while (Clock::now() < end) {
        const json m = page.receiveMessage(milliseconds(200));
        // A state without a channel is left out, as the scan has not set the receiver there yet.
        if (m.is_object() && m["type"] == "state" && m["scan"]["channel"].is_object()) {
            EXPECT_EQ(m["setBy"], (json{{"by", "scan"}})) << m;
            frequencies.insert(m["frequency"].get<std::string>());
        }
    }
    EXPECT_EQ(frequencies, (std::set<std::string>{"145.5", "145.5125"}));
    page.sendJson(json{{"type", "tune"}, {"mhz", "146.5"}, {"id", 1}});
    EXPECT_EQ(page.receiveUntil("answer", "id", 1)["ok"], true);
    const json tuned = page.receiveUntil("state", "frequency", "146.5");
    // The address is copied from the message itself, as its port is not known here. The comparison
    // thus asks that "by" and "address" are the only fields.
    EXPECT_EQ(tuned["setBy"], (json{{"by", "this page"}, {"address", tuned["setBy"]["address"]}}));
    // Tuning by hand stops the scan, which would otherwise move the receiver away at its next
    // step.
    EXPECT_EQ(tuned["scan"]["state"], "stopped");
    page.sendJson(json{{"type", "scan"}, {"action", "start"}, {"id", 2}});
    EXPECT_EQ(page.receiveUntil("answer", "id", 2)["ok"], true);
    const json again = page.receiveUntil("state", "setBy", json{{"by", "scan"}});
    EXPECT_EQ(again["scan"]["state"], "scanning") << again;
}

// The picture is large (up to some hundred KiB of SVG): a page that asks for it over and over
// gets it once in 10 s and a short refusal otherwise, so that it can make serve neither draw
// nor queue a copy each time.
TEST(ServeWeb, APageThatAsksForThePictureOverAndOverGetsItOnceIn10Seconds) {
    SteppingScan station;
    WebServeRun& serve = station.serve;
    Page page(serve.httpPort());
    ASSERT_TRUE(page.upgraded()) << page.head();
    constexpr int kAsked = 20;
    // All 20 requests go out before any reply is read, so they fall well within the 10 seconds.
    for (int id = 1; id <= kAsked; ++id) {
        page.sendJson(json{{"type", "picture"}, {"id", id}});
    }
    std::vector<int> pictures;
    std::vector<int> refused;
    // Ends when each request has its reply, or after 2 s of silence if some are missing. States
    // and activity that come in between are not counted.
    for (json m; pictures.size() + refused.size() < kAsked &&
                 (m = page.receiveMessage(milliseconds(2000))).is_object();) {
        if (m["type"] == "picture") {
            pictures.push_back(m["id"].get<int>());
        } else if (m["type"] == "answer") {
            EXPECT_EQ(m["ok"], false) << m;
            EXPECT_EQ(m["error"], "the picture was sent less than 10 s ago") << m;
            refused.push_back(m["id"].get<int>());
        }
    }
    // The picture goes to the first request and the other 19 are refused, each reply carrying the
    // id it belongs to.
    EXPECT_EQ(pictures, std::vector<int>{1});
    EXPECT_EQ(refused.size(), static_cast<std::size_t>(kAsked - 1));
    // Another page is not held back by this one.
    Page other(serve.httpPort());
    other.sendJson(json{{"type", "picture"}, {"id", 1}});
    EXPECT_EQ(other.receiveUntil("picture", "type", "picture")["id"], 1);
}

TEST(ServeWeb, WithoutAScanThePageHasNoneOfItsControls) {
    SerialFarEnd far;
    WebServeRun serve({}, far.path());
    Page page(serve.httpPort());
    const json state = page.receiveUntil("state", "type", "state");
    // The key is left out altogether and not set to null, so its presence alone tells a page
    // whether there is a scan to control.
    EXPECT_FALSE(state.contains("scan")) << state;
    page.sendJson(json{{"type", "scan"}, {"action", "start"}, {"id", 1}});
    const json answer = page.receiveUntil("answer", "id", 1);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "no scan: serve runs without --scan or --search");
    // No picture either, over the socket or as a path.
    page.sendJson(json{{"type", "picture"}, {"id", 2}});
    const json picture = page.receiveUntil("answer", "id", 2);
    EXPECT_EQ(picture["ok"], false);
    EXPECT_EQ(picture["error"], "no scan: serve runs without --scan or --search");
    EXPECT_EQ(statusOf(get(serve.httpPort(), "/occupancy.svg", serve.host())), 404);
    EXPECT_TRUE(far.bytes().empty());
}

}  // namespace
}  // namespace frg::e2e
