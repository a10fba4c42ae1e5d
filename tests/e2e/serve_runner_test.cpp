// The shared runner's free ports: found free, they stay free for the test alone.
#include "serve_runner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace frg::e2e {
namespace {

// What another process's bind to a free port of the loopback is given.
int portOfAnotherBind() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Tests run side by side, each finding its ports free and starting serve on them: a port found
// free and given up again was taken by another's search before serve bound it, and that serve
// ended with "Address already in use". The system picks a free port at random among the
// ephemeral range's (some 14,000 of the parity a bind is given): 60,000 binds that never draw
// the held port tell it is held, where a port let go is drawn in 98 runs in 100.
TEST(FreePort, IsGivenToNoOtherBindWhileTheTestRuns) {
    const int port = freePort();
    int drawn = 0;
    for (int i = 0; i < 60000; ++i) {
        drawn += portOfAnotherBind() == port ? 1 : 0;
    }
    EXPECT_EQ(drawn, 0);
    const auto [first, second] = twoFreePorts();
    EXPECT_NE(first, second);
    EXPECT_NE(first, port);
}

// The program binds a held port and listens there; a client reaches it.
TEST(FreePort, ServeListensOnAHeldPort) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", "127.0.0.1:" + std::to_string(port)}, far.path());
    Client client(port);
    EXPECT_EQ(client.exchange("v"), "VFOA\n");
    SerialFarEnd farOfThePage;
    WebServeRun web({}, farOfThePage.path());
    EXPECT_EQ(protocolExchange(web.listenPort(), "v"), "VFOA\n");
}

}  // namespace
}  // namespace frg::e2e
