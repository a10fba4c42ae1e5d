// The sockets layer on the loopback: listen addresses, sockets handed over by systemd, and the
// bounds of a connection's input and output.
#include "net/sockets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "base/failure.h"

namespace frg {
namespace {

// One address as typed and what it must be read as. An empty host marks a refusal; port and
// loopback are not looked at then.
struct AddressRow {
    std::string text;
    std::string host;  // "" when refused
    int port;
    bool loopback;
};

TEST(ListenAddresses, ReadAsAddressAndPortWithIpv6InBrackets) {
    const AddressRow rows[] = {
        {"4533", "127.0.0.1", 4533, true},
        {"127.0.0.1:4532", "127.0.0.1", 4532, true},
        {"127.1.2.3:1", "127.1.2.3", 1, true},
        {"[::1]:4533", "::1", 4533, true},
        {"0.0.0.0:4532", "0.0.0.0", 4532, false},
        {"192.168.1.5:65535", "192.168.1.5", 65535, false},
        {"[::]:4532", "::", 4532, false},
        {"[fe80::1]:4532", "fe80::1", 4532, false},
        {"", "", 0, false},
        {"0", "", 0, false},
        {"65536", "", 0, false},
        {"-1", "", 0, false},
        {"4532x", "", 0, false},
        {"127.0.0.1:", "", 0, false},
        {"127.0.0.1", "", 0, false},
        {"localhost:4532", "", 0, false},
        {"::1:4532", "", 0, false},
        {"[::1]4532", "", 0, false},
        {"[::1", "", 0, false},
        {"[127.0.0.1]:4532", "", 0, false},
        {"256.0.0.1:4532", "", 0, false},
    };
    for (const AddressRow& row : rows) {
        SCOPED_TRACE(row.text);
        std::string error;
        const std::optional<ListenAddress> address = parseListenAddress(row.text, error);
        if (row.host.empty()) {
            EXPECT_FALSE(address);
            // A refusal must also say why, not just return nothing.
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_TRUE(address) << error;
        EXPECT_EQ(address->host, row.host);
        EXPECT_EQ(address->port, row.port);
        EXPECT_EQ(isLoopback(*address), row.loopback);
    }
    // The way back to text puts the brackets on again for IPv6 only, so the result can be read by
    // parseListenAddress().
    EXPECT_EQ(addressText({"::1", 4533}), "[::1]:4533");
    EXPECT_EQ(addressText({"127.0.0.1", 4532}), "127.0.0.1:4532");
}

// systemd numbers the sockets it hands over upwards from 3, after the three standard descriptors;
// a count of 64 gives 3 to 66.
std::vector<int> descriptorsFrom3(int count) {
    std::vector<int> fds;
    for (int fd = 3; fd < 3 + count; ++fd) {
        fds.push_back(fd);
    }
    return fds;
}

TEST(HandedOverSockets, TakenOnlyWhenMeantForThisProcess) {
    struct Row {
        std::map<std::string, std::string> environment;
        std::vector<int> fds;
        bool error;
    };
    // A LISTEN_PID that is missing or names another process means the sockets are not for this
    // one: an empty list and no error. Values that cannot be read as numbers, and counts below 0
    // or above 64, give an empty list with an error.
    const Row rows[] = {
        {{}, {}, false},
        {{{"LISTEN_PID", "42"}, {"LISTEN_FDS", "1"}}, {3}, false},
        {{{"LISTEN_PID", "42"}, {"LISTEN_FDS", "2"}}, {3, 4}, false},
        {{{"LISTEN_PID", "42"}, {"LISTEN_FDS", "0"}}, {}, false},
        {{{"LISTEN_PID", "43"}, {"LISTEN_FDS", "1"}}, {}, false},
        {{{"LISTEN_FDS", "1"}}, {}, false},
        {{{"LISTEN_PID", "42"}, {"LISTEN_FDS", "one"}}, {}, true},
        {{{"LISTEN_PID", "x"}, {"LISTEN_FDS", "1"}}, {}, true},
        {{{"LISTEN_PID", "42"}, {"LISTEN_FDS", "-1"}}, {}, true},
        // At most 64: more is a unit gone wrong, not a list to build.
        {{{"LISTEN_PID", "42"}, {"LISTEN_FDS", "64"}}, descriptorsFrom3(64), false},
        {{{"LISTEN_PID", "42"}, {"LISTEN_FDS", "65"}}, {}, true},
        {{{"LISTEN_PID", "42"}, {"LISTEN_FDS", "300000000"}}, {}, true},
        {{{"LISTEN_PID", "42"}, {"LISTEN_FDS", "99999999999999999999"}}, {}, true},
    };
    for (const Row& row : rows) {
        std::string error;
        // Behaves as getenv does, with null for a name that is not set. The pointer leads into the
        // row's own map, which outlives the call.
        const auto lookup = [&](const char* name) -> const char* {
            const auto it = row.environment.find(name);
            return it == row.environment.end() ? nullptr : it->second.c_str();
        };
        // 42 plays the part of this process's id, so the real one does not matter.
        EXPECT_EQ(handedOverDescriptors(lookup, 42, error), row.fds);
        EXPECT_EQ(!error.empty(), row.error);
    }
}

// What a unit may hand over by mistake: only a listening stream socket is taken; anything else
// is a failure that names the descriptor and says what it is instead.
TEST(HandedOverSockets, OnlyAListeningStreamSocketIsTaken) {
    // The port stays 0 from the zeroed address, so the system picks a free one and the test cannot
    // collide with a running server.
    const auto listening = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 1);
        return fd;
    };
    // One end of a pair is connected from the start and never listens, as a socket accepted by
    // systemd would be. The other end is closed at once so that it does not leak.
    const auto connected = [] {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        ::close(pair[1]);
        return pair[0];
    };
    const auto unbound = [] { return ::socket(AF_INET, SOCK_STREAM, 0); };
    const auto datagram = [] { return ::socket(AF_INET, SOCK_DGRAM, 0); };
    const auto null = [] { return ::open("/dev/null", O_RDWR); };
    const auto pipeEnd = [] {
        int ends[2];
        ::pipe(ends);
        ::close(ends[1]);
        return ends[0];
    };
    // Gives back a number that was open a moment ago and no longer is.
    const auto closed = [] {
        const int fd = ::open("/dev/null", O_RDONLY);
        ::close(fd);
        return fd;
    };
    struct Row {
        const char* what;
        // A function rather than a descriptor, so that each one is made just before it is adopted.
        // Made all at once, the closed number could be used again by a later row's open.
        std::function<int()> make;
        std::string reason;  // "" when taken
    };
    const Row rows[] = {
        {"listening", listening, ""},
        {"connected (Accept=yes)", connected,
         "not a listening socket (a unit with Accept=yes hands over connections, not "
         "sockets that listen; serve needs Accept=no)"},
        {"never listened", unbound,
         "not a listening socket (a unit with Accept=yes hands over connections, not "
         "sockets that listen; serve needs Accept=no)"},
        {"datagram", datagram, "not a stream socket"},
        {"/dev/null", null, "not a socket"},
        {"pipe", pipeEnd, "not a socket"},
        {"not open", closed, "Bad file descriptor"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int fd = row.make();
        try {
            const Listener listener = Listener::adopt(fd, "descriptor 3 from systemd");
            // Reached only when adopt() did not throw, so a row with a reason fails here.
            EXPECT_EQ(row.reason, "");
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.device(), "descriptor 3 from systemd");
            // After a refusal the test closes the descriptor itself; for the row that was never
            // open this close merely fails.
            EXPECT_EQ(failure.reason(), row.reason);
            ::close(fd);
        }
    }
}

// A connection over a socket pair: the test holds the client's end.
class ConnectionTest : public ::testing::Test {
  protected:
    // Both ends are non-blocking, so a full or empty socket returns at once instead of hanging the
    // test.
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        connection = std::make_unique<Connection>(fds[0], "test");
        client = fds[1];
    }
    void TearDown() override { ::close(client); }
    // The text must go out in one send; a partial one would change what the connection reads.
    void clientSends(const std::string& text) {
        ASSERT_EQ(::send(client, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    }
    // Reads until recv() returns 0 or -1. The end of the stream and a socket with nothing waiting
    // therefore look alike here; a test that must tell them apart calls recv() itself.
    std::string clientReads() {
        std::string text;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
    std::unique_ptr<Connection> connection;
    int client = -1;
};

// The output bound to the byte: with the socket's own buffer full, replies wait up to exactly
// kOutputLimit bytes; one byte more is refused and nothing of it is queued.
TEST_F(ConnectionTest, RepliesWaitUpToTheOutputLimitToTheByte) {
    const std::string block(4096, 'x');
    // Sends on the connection's own descriptor, past its queue, until the system's buffer is full.
    // From then on whatever queueReply() accepts has to wait in the connection.
    while (::send(connection->fd(), block.data(), block.size(), MSG_DONTWAIT) > 0) {
    }
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    const std::size_t limit = Connection::kOutputLimit;
    // Waiting bytes step by step: limit + 1 is refused and leaves 0; limit - 1 is taken; "cc"
    // would make limit + 1 and is refused whole; "d" makes exactly the limit; "e" is one too many.
    EXPECT_FALSE(connection->queueReply(std::string(limit + 1, 'a')));
    EXPECT_FALSE(connection->hasOutput());
    ASSERT_TRUE(connection->queueReply(std::string(limit - 1, 'b')));
    EXPECT_TRUE(connection->hasOutput());
    EXPECT_FALSE(connection->queueReply("cc"));
    EXPECT_TRUE(connection->queueReply("d"));
    EXPECT_FALSE(connection->queueReply("e"));
    // Read by the client, everything but the refused replies arrives, in order.
    std::string read;
    // Each round the client's reading makes room and writeOutput() fills it again. The cap on
    // rounds turns a stuck connection into a failure instead of an endless loop.
    for (int round = 0; round < 10'000 && connection->hasOutput(); ++round) {
        read += clientReads();
        ASSERT_TRUE(connection->writeOutput());
    }
    read += clientReads();
    // The filler sent directly comes first, so the first byte that is not 'x' must stand exactly
    // limit bytes before the end.
    EXPECT_EQ(read.find_first_not_of('x'), read.size() - limit);
    EXPECT_EQ(read.substr(read.size() - limit), std::string(limit - 1, 'b') + "d");
}

TEST_F(ConnectionTest, LinesComeOneAtATimeAndInputWaitsWhileOneIsThere) {
    // One whole line and the beginning of the next. While the whole line is waiting, no more input
    // is wanted; once it is taken, the rest "F 1" stays until "45800000" completes it. Only the
    // newline is cut off, so the '\r' stays in the line.
    clientSends("f\nF 1");
    ASSERT_TRUE(connection->wantsInput());
    ASSERT_TRUE(connection->readInput());
    EXPECT_FALSE(connection->wantsInput());
    EXPECT_EQ(connection->takeLine(), "f");
    EXPECT_EQ(connection->takeLine(), std::nullopt);
    EXPECT_TRUE(connection->wantsInput());
    clientSends("45800000\r\n");
    ASSERT_TRUE(connection->readInput());
    EXPECT_EQ(connection->takeLine(), "F 145800000\r");
    EXPECT_FALSE(connection->lineTooLong());
}

TEST_F(ConnectionTest, ALineOfTheLimitIsTakenOneByteMoreIsTooLong) {
    // The newline does not count towards the limit. Without one, kLineLimit + 1 bytes are already
    // too long, whatever may follow.
    clientSends(std::string(Connection::kLineLimit, 'x') + "\n");
    ASSERT_TRUE(connection->readInput());
    EXPECT_EQ(connection->takeLine()->size(), Connection::kLineLimit);
    clientSends(std::string(Connection::kLineLimit + 1, 'x'));
    ASSERT_TRUE(connection->readInput());
    EXPECT_TRUE(connection->lineTooLong());
    EXPECT_FALSE(connection->wantsInput());
    EXPECT_EQ(connection->takeLine(), std::nullopt);
}

TEST_F(ConnectionTest, TheEndOfInputIsSeen) {
    clientSends("q\n");
    ::shutdown(client, SHUT_WR);
    ASSERT_TRUE(connection->readInput());
    EXPECT_EQ(connection->takeLine(), "q");
    // The end of the input is not an error: readInput() still returns true, and inputEnded() is
    // what tells it.
    EXPECT_TRUE(connection->readInput());
    EXPECT_TRUE(connection->inputEnded());
    EXPECT_FALSE(connection->wantsInput());
}

TEST_F(ConnectionTest, RepliesLeaveAtOnceAndWaitingOutputIsBounded) {
    // With room in the socket, queueReply() sends by itself, without a call of writeOutput().
    EXPECT_TRUE(connection->queueReply("RPRT 0\n"));
    EXPECT_FALSE(connection->hasOutput());
    EXPECT_EQ(clientReads(), "RPRT 0\n");
    // A client that never reads: the socket fills, then the connection's own bound.
    const std::string reply(1000, 'r');
    std::size_t queued = 0;
    // A reply that is refused is not counted, so the total of queued times 1000 bytes below also
    // shows that no part of it was sent. The cap fails the test if there is no bound at all.
    while (connection->queueReply(reply)) {
        ++queued;
        ASSERT_LT(queued, 100000u);
    }
    EXPECT_TRUE(connection->hasOutput());
    // Everything queued arrives, whole, once the client reads.
    std::string arrived;
    for (int i = 0; i < 1000 && arrived.size() < queued * reply.size(); ++i) {
        arrived += clientReads();
        ASSERT_TRUE(connection->writeOutput());
    }
    arrived += clientReads();
    EXPECT_EQ(arrived.size(), queued * reply.size());
}

TEST_F(ConnectionTest, FinishingSendsTheLastReplyAndThenTheEnd) {
    clientSends(std::string(3000, 'x'));
    ASSERT_TRUE(connection->readInput());
    ASSERT_TRUE(connection->queueReply("RPRT -1\n"));
    connection->finishSending();
    // The sending side is finished but the client is still there, so draining goes on.
    EXPECT_TRUE(connection->drainInput());
    EXPECT_EQ(clientReads(), "RPRT -1\n");
    char c;
    EXPECT_EQ(::recv(client, &c, 1, MSG_DONTWAIT), 0);  // the end, not a reset
    ::close(client);
    // The client's end is already closed, and TearDown() closes this member again; a fresh
    // descriptor gives it one of its own to close.
    client = ::dup(0);
    EXPECT_FALSE(connection->drainInput());
}

}  // namespace
}  // namespace frg
