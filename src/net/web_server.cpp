#include "net/web_server.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/failure.h"
#include "base/signals.h"

namespace frg {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Workers beyond the pages': the page itself, and the refusals of pages past the pool, are
// still served while every page is open.
constexpr int kSpareWorkers = 4;
// How long a page that is being closed has to answer the close before its connection ends;
// at a stop, how long every page has together.
constexpr milliseconds kCloseWait{1000};
constexpr milliseconds kStopWait{25};
// How long the library's threads have to start.
constexpr milliseconds kThreadStartWait{2000};
// A page writer blocked on a page that does not read looks this often whether the page has
// gone meanwhile.
constexpr int kBlockedLookMs = 100;
// Messages waiting for a page that does not take them: more and it is closed.
constexpr std::size_t kQueuedLimit = 64;
// CivetWeb's feature bit for IPv6 (mg_check_feature).
constexpr unsigned kFeatureIpv6 = 8;

constexpr int kOpcodeContinuation = 0x0;
constexpr int kOpcodeText = 0x1;
constexpr int kOpcodeBinary = 0x2;
constexpr int kOpcodeClose = 0x8;
constexpr int kOpcodePing = 0x9;
constexpr int kOpcodePong = 0xa;
constexpr int kFinalFrame = 0x80;

// Sent with every answer, the library's own error answers too (additional_header): no other
// site may frame the page and steer its clicks; nothing is sniffed or cached.
constexpr const char* kSafetyHeaders =
    "X-Frame-Options: DENY\r\n"
    "Content-Security-Policy: frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n";

struct Page {
    PageId id = 0;
    mg_connection* connection = nullptr;
    int fd = -1;  // the connection's socket, for waiting until it takes more output
    std::string peer;
    std::thread writer;

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::string> state;
    std::deque<std::string> messages;
    std::optional<std::pair<int, std::string>> closeWith;
    bool opened = false;  // Opened was told to the loop
    std::atomic<bool> gone{false};
    std::atomic<int> unansweredPings{0};

    // A text message coming in several frames (the reader's thread only).
    std::string assembling;
    bool assemblingText = false;
};

// The two bytes of a close code, then the reason.
std::string closePayload(int code, std::string_view reason) {
    std::string payload;
    payload += static_cast<char>((code >> 8) & 0xff);
    payload += static_cast<char>(code & 0xff);
    payload.append(reason.substr(0, 123));
    return payload;
}

// "HTTP/1.1 <status>" with the safety headers, and the body unless `headOnly`.
void respond(mg_connection* connection, int status, std::string_view body,
             std::string_view contentType, bool headOnly, std::string_view extra = {}) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
    head.append(statusText(status));
    head += "\r\nContent-Type: ";
    head.append(contentType);
    head += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    head += kSafetyHeaders;
    head += "Cache-Control: no-cache\r\nConnection: close\r\n";
    head.append(extra);
    head += "\r\n";
    mg_write(connection, head.data(), head.size());
    if (!headOnly && !body.empty()) {
        mg_write(connection, body.data(), body.size());
    }
}

void respondStatus(mg_connection* connection, int status, std::string_view extra = {}) {
    std::string body(statusText(status));
    body += "\n";
    const mg_request_info* request = mg_get_request_info(connection);
    const bool head = request != nullptr && request->request_method != nullptr &&
                      std::strcmp(request->request_method, "HEAD") == 0;
    respond(connection, status, body, "text/plain; charset=utf-8", head, extra);
}

std::string peerOf(const mg_request_info* request) {
    const std::string address = request->remote_addr;
    const std::string port = std::to_string(request->remote_port);
    return address.find(':') != std::string::npos ? "[" + address + "]:" + port
                                                  : address + ":" + port;
}

bool isPeer(int fd, const mg_request_info* request, int serverPort) {
    sockaddr_storage peer{};
    sockaddr_storage own{};
    socklen_t peerLength = sizeof peer;
    socklen_t ownLength = sizeof own;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0) {
        return false;
    }
    char text[INET6_ADDRSTRLEN] = "";
    int peerPort = 0;
    int ownPort = 0;
    if (peer.ss_family == AF_INET && own.ss_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
        peerPort = ntohs(in4->sin_port);
        ownPort = ntohs(reinterpret_cast<const sockaddr_in*>(&own)->sin_port);
    } else if (peer.ss_family == AF_INET6 && own.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        peerPort = ntohs(in6->sin6_port);
        ownPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&own)->sin6_port);
    } else {
        return false;
    }
    return peerPort == request->remote_port && ownPort == serverPort &&
           std::strcmp(text, request->remote_addr) == 0;
}

// Calls `each` with every descriptor of the process until it answers true; that one, or -1.
template <typename Predicate>
int findDescriptor(const Predicate& each) {
    if (DIR* fds = opendir("/proc/self/fd")) {
        int found = -1;
        while (const dirent* entry = readdir(fds)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd != dirfd(fds) &&
                each(static_cast<int>(fd))) {
                found = static_cast<int>(fd);
                break;
            }
        }
        closedir(fds);
        return found;
    }
    for (int fd = 3; fd < 1024; ++fd) {
        if (each(fd)) {
            return fd;
        }
    }
    return -1;
}

// The socket of a connection the library holds. CivetWeb does not tell it; its peer's address
// and port, with the server's port, name it among the process's descriptors (the connection
// is open while its own thread asks). -1 when it cannot be found.
int socketOf(const mg_request_info* request, int serverPort) {
    return findDescriptor([&](int fd) { return isPeer(fd, request, serverPort); });
}

// Whether `fd` is a TCP socket of this machine's `port`, listening or connected as asked.
bool isSocketOn(int fd, int port, bool listening) {
    int accepting = 0;
    socklen_t size = sizeof accepting;
    sockaddr_storage own{};
    socklen_t length = sizeof own;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 ||
        (accepting != 0) != listening ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0) {
        return false;
    }
    if (own.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&own)->sin_port) == port;
    }
    return own.ss_family == AF_INET6 &&
           ntohs(reinterpret_cast<const sockaddr_in6*>(&own)->sin6_port) == port;
}

// The library's listening socket on `port`. Its accepting thread waits on it for seconds at a
// time before it looks whether it is to stop: shut down, it wakes at once.
int listeningSocketOf(int port) {
    return findDescriptor([port](int fd) { return isSocketOn(fd, port, true); });
}

// Shuts down every connection the library holds on `port`, pages or not: a worker waiting for
// a request (a browser's preconnect that sends nothing, a request cut short) polls for seconds
// at a time before it looks whether it is to stop, and wakes at once with its socket shut
// down. Once the listener is shut down, no socket on the port is opened meanwhile.
void shutDownConnectionsOn(int port) {
    findDescriptor([port](int fd) {
        if (isSocketOn(fd, port, false)) {
            ::shutdown(fd, SHUT_RDWR);
        }
        return false;
    });
}

// Blocks every stop signal in the calling thread while it lives, so that the threads it starts
// block them too: only the serve loop's wait takes them.
class StopSignalsBlocked {
  public:
    StopSignalsBlocked() {
        sigset_t stops;
        sigemptyset(&stops);
        for (const int s : stopSignals()) {
            sigaddset(&stops, s);
        }
        pthread_sigmask(SIG_BLOCK, &stops, &old_);
    }
    ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

  private:
    sigset_t old_{};
};

// mg_start sets SIGPIPE and SIGCHLD to be ignored, and each of the library's threads sets
// SIGPIPE so again as it starts: they are put back as they were once every thread has started
// (SIGPIPE is a stop signal here; the library's sends do not raise it).
class SignalActionsKept {
  public:
    SignalActionsKept() {
        sigaction(SIGPIPE, nullptr, &pipe_);
        sigaction(SIGCHLD, nullptr, &child_);
    }
    ~SignalActionsKept() {
        sigaction(SIGPIPE, &pipe_, nullptr);
        sigaction(SIGCHLD, &child_, nullptr);
    }
    SignalActionsKept(const SignalActionsKept&) = delete;
    SignalActionsKept& operator=(const SignalActionsKept&) = delete;

  private:
    struct sigaction pipe_ {};
    struct sigaction child_ {};
};

// The reason an address cannot be listened on, as the system tells it: the library only says
// that it could not.
int listenError(const ListenAddress& address) {
    try {
        Listener probe = Listener::open(address);
        return 0;
    } catch (const Failure& failure) {
        return failure.systemError() != 0 ? failure.systemError() : EINVAL;
    }
}

}  // namespace

struct WebServer::Shared {
    WebServerSettings settings;
    std::string name;
    mg_context* context = nullptr;
    int listenerFd = -1;
    int eventFd = -1;

    std::mutex mutex;  // before any page's own
    std::condition_variable threadStarted;
    int threadsStarted = 0;
    std::deque<PageEvent> events;
    std::map<PageId, std::shared_ptr<Page>> pages;
    PageId nextId = 1;

    void post(PageEvent event) {
        {
            const std::lock_guard lock(mutex);
            events.push_back(std::move(event));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof one);
    }

    std::shared_ptr<Page> find(PageId id) {
        const std::lock_guard lock(mutex);
        const auto it = pages.find(id);
        return it == pages.end() ? nullptr : it->second;
    }

    static Shared& of(const mg_connection* connection) {
        return *static_cast<Shared*>(mg_get_user_data(mg_get_context(connection)));
    }
    static Page* pageOf(const mg_connection* connection) {
        return static_cast<Page*>(mg_get_user_connection_data(connection));
    }

    // Each request, before the library looks at it: the Host, the method and the path, and
    // the page itself. Only a WebSocket handshake from the page's own origin goes on.
    static int beginRequest(mg_connection* connection);
    // The library is about to answer an error of its own (a request too long, malformed).
    static int httpError(mg_connection* connection, int status, const char* message);
    static int logMessage(const mg_connection*, const char*) { return 1; }
    // The page's socket handler, set before the first request is taken.
    static void initContext(const mg_context* context) {
        mg_set_websocket_handler(const_cast<mg_context*>(context), "/ws", &Shared::connectPage,
                                 &Shared::readyPage, &Shared::pageData, &Shared::closePage,
                                 nullptr);
    }
    // Called in each new thread of the library once it has set its signal actions.
    static void* initThread(const mg_context* context, int) {
        Shared& shared = *static_cast<Shared*>(mg_get_user_data(context));
        {
            const std::lock_guard lock(shared.mutex);
            ++shared.threadsStarted;
        }
        shared.threadStarted.notify_all();
        return nullptr;
    }
    static int connectPage(const mg_connection* connection, void*);
    static void readyPage(mg_connection* connection, void*);
    static int pageData(mg_connection* connection, int bits, char* data, std::size_t length, void*);
    static void closePage(const mg_connection* connection, void*);
    static void connectionClosed(const mg_connection* connection);
    // The page `connection` holds, unlinked from it: null when it holds none or the pool no
    // longer has it. `takeOff`: also taken off the pool.
    static std::shared_ptr<Page> unlinkPage(const mg_connection* connection, bool takeOff);
    // Tells the page's writer that the page has gone (under the page's lock, so that a writer
    // about to wait sees it) and waits for the writer's end: whether Opened was told for it.
    static bool endWriter(Page& page);

    void writeFor(const std::shared_ptr<Page>& page);
    bool writeWithin(Page& page, int opcode, std::string_view data,
                     SteadyClock::time_point deadline);
};

int WebServer::Shared::beginRequest(mg_connection* connection) {
    Shared& shared = of(connection);
    const mg_request_info* request = mg_get_request_info(connection);
    const char* host = mg_get_header(connection, "Host");
    if (!shared.settings.hosts.allows(host != nullptr ? host : "")) {
        respondStatus(connection, 403);
        return 403;
    }
    const std::string_view method = request->request_method;
    const std::string_view path = request->local_uri != nullptr ? request->local_uri : "";
    if (const int status = statusOfRequest(method, path); status != 0) {
        respondStatus(
            connection, status,
            status == 405 ? (path == "/ws" ? "Allow: GET\r\n" : "Allow: GET, HEAD\r\n") : "");
        return status;
    }
    if (path == "/") {
        respond(connection, 200, shared.settings.page, "text/html; charset=utf-8",
                method == "HEAD");
        return 200;
    }
    const char* upgrade = mg_get_header(connection, "Upgrade");
    if (upgrade == nullptr || mg_strcasecmp(upgrade, "websocket") != 0) {
        respondStatus(connection, 426, "Upgrade: websocket\r\n");
        return 426;
    }
    if (!isOwnOrigin(mg_get_header(connection, "Origin"), host)) {
        respondStatus(connection, 403);
        return 403;
    }
    return 0;
}

// CivetWeb answers 400 to a request line or headers over max_request_size, as to one that is
// malformed.
int WebServer::Shared::httpError(mg_connection* connection, int status, const char*) {
    respondStatus(connection, status);
    return 0;
}

int WebServer::Shared::connectPage(const mg_connection* connection, void*) {
    Shared& shared = of(connection);
    auto page = std::make_shared<Page>();
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.pages.size() >= static_cast<std::size_t>(shared.settings.maxPages)) {
            respondStatus(const_cast<mg_connection*>(connection), 503);
            return 1;
        }
        page->id = shared.nextId++;
        page->connection = const_cast<mg_connection*>(connection);
        page->peer = peerOf(mg_get_request_info(connection));
        shared.pages[page->id] = page;
    }
    mg_set_user_connection_data(connection, page.get());
    return 0;
}

void WebServer::Shared::readyPage(mg_connection* connection, void*) {
    Shared& shared = of(connection);
    Page* raw = pageOf(connection);
    if (raw == nullptr) {
        return;
    }
    const std::shared_ptr<Page> page = shared.find(raw->id);
    if (!page) {
        return;
    }
    page->fd = socketOf(mg_get_request_info(connection), shared.settings.address.port);
    {
        const std::lock_guard lock(page->mutex);
        page->opened = true;
    }
    shared.post({PageEvent::Kind::Opened, page->id, page->peer});
    // Started from the library's worker, so with the worker's signal mask: stop signals
    // blocked.
    page->writer = std::thread([&shared, page] { shared.writeFor(page); });
}

int WebServer::Shared::pageData(mg_connection* connection, int bits, char* data, std::size_t length,
                                void*) {
    Shared& shared = of(connection);
    Page* page = pageOf(connection);
    if (page == nullptr) {
        return 0;
    }
    page->unansweredPings = 0;
    const int opcode = bits & 0x0f;
    const std::string_view payload(data, length);
    const auto closeNow = [&](int code, std::string_view reason) {
        const std::string close = closePayload(code, reason);
        mg_websocket_write(connection, kOpcodeClose, close.data(), close.size());
        return 0;
    };
    switch (opcode) {
        case kOpcodePing:
            mg_websocket_write(connection, kOpcodePong, data, length);
            return 1;
        case kOpcodePong:
            return 1;
        case kOpcodeClose:
            // The page ends: its close is answered with its own code.
            mg_websocket_write(connection, kOpcodeClose, data, std::min<std::size_t>(length, 2));
            return 0;
        case kOpcodeBinary:
            return closeNow(close_code::kUnsupportedData, "text messages only");
        case kOpcodeText:
            page->assembling.clear();
            page->assemblingText = true;
            break;
        case kOpcodeContinuation:
            if (!page->assemblingText) {
                return 1;
            }
            break;
        default:
            return 1;
    }
    if (page->assembling.size() + payload.size() > kMessageLimit) {
        page->assembling.clear();
        page->assemblingText = false;
        return closeNow(close_code::kMessageTooBig, "a message is at most 4096 bytes");
    }
    page->assembling.append(payload);
    if ((bits & kFinalFrame) != 0) {
        page->assemblingText = false;
        shared.post({PageEvent::Kind::Message, page->id, std::exchange(page->assembling, {})});
    }
    return 1;
}

std::shared_ptr<Page> WebServer::Shared::unlinkPage(const mg_connection* connection, bool takeOff) {
    Page* raw = pageOf(connection);
    if (raw == nullptr) {
        return nullptr;
    }
    mg_set_user_connection_data(connection, nullptr);
    Shared& shared = of(connection);
    const std::lock_guard lock(shared.mutex);
    const auto it = shared.pages.find(raw->id);
    if (it == shared.pages.end()) {
        return nullptr;
    }
    std::shared_ptr<Page> page = it->second;
    if (takeOff) {
        shared.pages.erase(it);
    }
    return page;
}

bool WebServer::Shared::endWriter(Page& page) {
    bool opened = false;
    {
        const std::lock_guard lock(page.mutex);
        page.gone = true;
        opened = page.opened;
    }
    page.wake.notify_all();
    if (page.writer.joinable()) {
        page.writer.join();
    }
    return opened;
}

// The page stays in the pool until its writer has ended.
void WebServer::Shared::closePage(const mg_connection* connection, void*) {
    const std::shared_ptr<Page> page = unlinkPage(connection, false);
    if (page == nullptr) {
        return;
    }
    const bool opened = endWriter(*page);
    Shared& shared = of(connection);
    {
        const std::lock_guard lock(shared.mutex);
        shared.pages.erase(page->id);
    }
    if (opened) {
        shared.post({PageEvent::Kind::Closed, page->id, {}});
    }
}

// A connection that ends without its WebSocket's close handler (its handshake failed after
// the page was counted): the page is taken off the pool. The library holds its context lock.
void WebServer::Shared::connectionClosed(const mg_connection* connection) {
    if (const std::shared_ptr<Page> page = unlinkPage(connection, true)) {
        endWriter(*page);
    }
}

// Waits until the page's socket takes more output, up to `deadline`, then writes one frame.
// False when the page has gone or did not take it in time.
bool WebServer::Shared::writeWithin(Page& page, int opcode, std::string_view data,
                                    SteadyClock::time_point deadline) {
    if (page.fd >= 0) {
        for (;;) {
            if (page.gone) {
                return false;
            }
            pollfd ready{page.fd, POLLOUT, 0};
            const auto left =
                std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0) {
                return false;
            }
            const int n =
                ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, kBlockedLookMs)));
            if (n > 0) {
                if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                    return false;
                }
                break;
            }
        }
    }
    return mg_websocket_write(page.connection, opcode, data.data(), data.size()) > 0;
}

// The page's own writer: takes what its mailbox holds and writes it, pings the page when it
// has been quiet, and closes it when asked, when it stops answering pings, or when its output
// does not go within kWriteTimeoutMs.
void WebServer::Shared::writeFor(const std::shared_ptr<Page>& page) {
    const milliseconds pingInterval{kPingIntervalMs};
    auto nextPing = SteadyClock::now() + pingInterval;
    const auto endConnection = [&page] {
        if (page->fd >= 0) {
            ::shutdown(page->fd, SHUT_RDWR);
        }
    };
    std::unique_lock lock(page->mutex);
    for (;;) {
        page->wake.wait_until(lock, nextPing, [&page] {
            return page->gone || page->closeWith || page->state || !page->messages.empty();
        });
        if (page->gone) {
            return;
        }
        std::vector<std::string> out(std::make_move_iterator(page->messages.begin()),
                                     std::make_move_iterator(page->messages.end()));
        page->messages.clear();
        if (page->state) {
            out.push_back(std::move(*page->state));
            page->state.reset();
        }
        const std::optional<std::pair<int, std::string>> close = page->closeWith;
        lock.unlock();

        bool ok = true;
        for (const std::string& message : out) {
            ok = ok && writeWithin(*page, kOpcodeText, message,
                                   SteadyClock::now() + milliseconds(kWriteTimeoutMs));
        }
        const auto now = SteadyClock::now();
        if (ok && !close && now >= nextPing) {
            if (page->unansweredPings >= 2) {
                const std::string payload =
                    closePayload(close_code::kGoingAway, "no answer to pings");
                writeWithin(*page, kOpcodeClose, payload, now + milliseconds(kWriteTimeoutMs));
                ok = false;
            } else {
                ++page->unansweredPings;
                ok = writeWithin(*page, kOpcodePing, "", now + milliseconds(kWriteTimeoutMs));
            }
            nextPing = now + pingInterval;
        }
        if (ok && close) {
            const std::string payload = closePayload(close->first, close->second);
            if (writeWithin(*page, kOpcodeClose, payload, now + milliseconds(kWriteTimeoutMs))) {
                // The page answers the close, and the library then ends the connection.
                lock.lock();
                page->wake.wait_for(lock, kCloseWait, [&page] { return page->gone.load(); });
                lock.unlock();
            }
            ok = false;
        }
        if (!ok) {
            endConnection();
            lock.lock();
            page->wake.wait(lock, [&page] { return page->gone.load(); });
            return;
        }
        lock.lock();
    }
}

WebServer::WebServer(const WebServerSettings& settings) : shared_(std::make_unique<Shared>()) {
    Shared& s = *shared_;
    s.settings = settings;
    s.name = addressText(settings.address);
    mg_init_library(0);
    if (settings.address.host.find(':') != std::string::npos &&
        mg_check_feature(kFeatureIpv6) == 0) {
        // The program's own finding, not the system's: its explanation is the reason told.
        throw Failure(message::kDeviceUnavailable, "listen", s.name, 0,
                      "this system's CivetWeb has no IPv6: give an IPv4 address to --http");
    }
    s.eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s.eventFd < 0) {
        throw Failure(message::kOutOfMemory, "eventfd", {}, errno);
    }
    const std::string ports = s.name;
    const std::string threads = std::to_string(settings.maxPages + kSpareWorkers);
    const std::string headerTimeout = std::to_string(kHeaderTimeoutMs);
    const std::string headerLimit = std::to_string(kHeaderLimit);
    const std::string readWait = std::to_string(kPingIntervalMs);
    std::string safety = kSafetyHeaders;
    safety.resize(safety.size() - 2);  // the library ends the last line itself
    const char* options[] = {
        "listening_ports",
        ports.c_str(),
        "num_threads",
        threads.c_str(),
        "request_timeout_ms",
        headerTimeout.c_str(),
        "websocket_timeout_ms",
        readWait.c_str(),
        "enable_websocket_ping_pong",
        "no",
        "max_request_size",
        headerLimit.c_str(),
        "enable_keep_alive",
        "no",
        "enable_directory_listing",
        "no",
        "cgi_pattern",
        "",
        "ssi_pattern",
        "",
        "index_files",
        "",
        "access_control_allow_origin",
        "",
        "access_control_allow_methods",
        "",
        "access_control_allow_headers",
        "",
        "additional_header",
        safety.c_str(),
        "decode_url",
        "no",
        nullptr,
    };
    mg_callbacks callbacks{};
    callbacks.begin_request = &Shared::beginRequest;
    callbacks.http_error = &Shared::httpError;
    callbacks.log_message = &Shared::logMessage;
    callbacks.connection_closed = &Shared::connectionClosed;
    callbacks.init_thread = &Shared::initThread;
    callbacks.init_context = &Shared::initContext;
    {
        const SignalActionsKept kept;
        {
            const StopSignalsBlocked blocked;
            s.context = mg_start(&callbacks, &s, options);
        }
        // The workers and the thread that accepts.
        const int threadCount = settings.maxPages + kSpareWorkers + 1;
        std::unique_lock lock(s.mutex);
        if (s.context != nullptr) {
            s.threadStarted.wait_for(lock, kThreadStartWait,
                                     [&s, threadCount] { return s.threadsStarted >= threadCount; });
        }
    }
    if (s.context == nullptr) {
        ::close(s.eventFd);
        throw Failure(message::kDeviceUnavailable, "listen", s.name, listenError(settings.address));
    }
    s.listenerFd = listeningSocketOf(settings.address.port);
}

WebServer::~WebServer() {
    closeAll(close_code::kGoingAway, "serve stopped");
    if (shared_->listenerFd >= 0) {
        ::shutdown(shared_->listenerFd, SHUT_RDWR);
    }
    shutDownConnectionsOn(shared_->settings.address.port);
    mg_stop(shared_->context);
    ::close(shared_->eventFd);
}

const std::string& WebServer::name() const {
    return shared_->name;
}

int WebServer::eventDescriptor() const {
    return shared_->eventFd;
}

std::vector<PageEvent> WebServer::takeEvents() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(shared_->eventFd, &count, sizeof count);
    const std::lock_guard lock(shared_->mutex);
    std::vector<PageEvent> events(std::make_move_iterator(shared_->events.begin()),
                                  std::make_move_iterator(shared_->events.end()));
    shared_->events.clear();
    return events;
}

void WebServer::putState(PageId id, std::string message) {
    if (const std::shared_ptr<Page> page = shared_->find(id)) {
        {
            const std::lock_guard lock(page->mutex);
            page->state = std::move(message);
        }
        page->wake.notify_all();
    }
}

// A page that keeps asking without reading its answers is ended at once: its writer may be
// waiting for it to read, and what it asked piles up meanwhile. Under the page's lock: its
// socket is still the library's until it has gone.
void WebServer::putMessage(PageId id, std::string message) {
    if (const std::shared_ptr<Page> page = shared_->find(id)) {
        {
            const std::lock_guard lock(page->mutex);
            if (page->gone) {
                return;
            }
            if (page->messages.size() >= kQueuedLimit) {
                page->messages.clear();
                if (page->fd >= 0) {
                    ::shutdown(page->fd, SHUT_RDWR);
                }
                return;
            }
            page->messages.push_back(std::move(message));
        }
        page->wake.notify_all();
    }
}

void WebServer::closeAll(int code, std::string_view reason) {
    std::vector<std::shared_ptr<Page>> pages;
    {
        const std::lock_guard lock(shared_->mutex);
        for (const auto& [id, page] : shared_->pages) {
            pages.push_back(page);
        }
    }
    for (const std::shared_ptr<Page>& page : pages) {
        {
            const std::lock_guard lock(page->mutex);
            page->closeWith = {code, std::string(reason)};
        }
        page->wake.notify_all();
    }
    // Each page has a moment to answer its close; then the connections still open end.
    const auto end = SteadyClock::now() + kStopWait;
    for (const std::shared_ptr<Page>& page : pages) {
        std::unique_lock lock(page->mutex);
        page->wake.wait_until(lock, end, [&page] { return page->gone.load(); });
    }
    // Under the page's lock: its socket is still the library's until it has gone.
    for (const std::shared_ptr<Page>& page : pages) {
        const std::lock_guard lock(page->mutex);
        if (!page->gone && page->fd >= 0) {
            ::shutdown(page->fd, SHUT_RDWR);
        }
    }
}

}  // namespace frg
