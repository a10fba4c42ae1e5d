// The web page and its WebSocket for `serve --http`, served by CivetWeb. The library gives
// each connection a thread of its own; none of them touches the receiver's link or the serve
// loop's state. What the pages say reaches the loop as events behind one descriptor (an
// eventfd) that the loop waits on with its others; what goes to a page waits in that page's
// mailbox, which the page's own writer thread takes: the loop never waits on a page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_checks.h"
#include "net/sockets.h"

namespace frg {

using PageId = std::uint64_t;

struct WebServerSettings {
    ListenAddress address;
    // WebSocket pages open at once; the next one is answered 503 before its upgrade. The
    // library's workers are as many and a few more, so that the page itself and refusals are
    // still served while every page is open.
    int maxPages = 64;
    HostNames hosts;
    std::string_view page;  // the HTML document served at "/"; it outlives the server
};

// What the pages did, in the order they did it.
struct PageEvent {
    enum class Kind {
        Opened,   // text: the page's address ("127.0.0.1:40112")
        Message,  // text: one whole text message the page sent
        Closed,   // the page has gone: nothing more is taken for it
    };
    Kind kind;
    PageId page;
    std::string text;
};

// WebSocket close codes the server uses.
namespace close_code {
inline constexpr int kGoingAway = 1001;        // serve is stopping
inline constexpr int kUnsupportedData = 1003;  // a binary message
inline constexpr int kMessageTooBig = 1009;    // a message over kMessageLimit
inline constexpr int kInternalError = 1011;    // the line has failed: serve ends
}  // namespace close_code

class WebServer {
  public:
    static constexpr std::size_t kMessageLimit = 4096;  // a page's message, in bytes
    // Request line and headers together, in bytes: more is answered 431 and the connection
    // ends.
    static constexpr int kHeaderLimit = 8192;
    // A request whose headers have not come whole within this is closed.
    static constexpr int kHeaderTimeoutMs = 10000;
    // A page whose output has not gone within this is closed: it does not read.
    static constexpr int kWriteTimeoutMs = 5000;
    // A page is pinged after this long, and closed when two pings in a row go unanswered.
    static constexpr int kPingIntervalMs = 30000;

    // Listens at settings.address and starts the library's threads with every stop signal
    // blocked in them. Throws Failure with the address as the device and the reason when the
    // address cannot be listened on.
    explicit WebServer(const WebServerSettings& settings);
    // Closes every page still open (close code 1001) and ends the library's threads.
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    const std::string& name() const;
    // Readable while events wait to be taken.
    int eventDescriptor() const;
    // The events waiting, in order; the descriptor reads as not ready again.
    std::vector<PageEvent> takeEvents();

    // The page's latest state: it replaces a state its writer has not taken yet (latest wins).
    void putState(PageId page, std::string message);
    // A message for the page that no later one replaces (an answer), sent before the state.
    void putMessage(PageId page, std::string message);
    // Every page open: what waits for it is written first, then it is closed with `code` and
    // `reason`. Returns once each has gone or a short while has passed.
    void closeAll(int code, std::string_view reason);

  private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace frg
