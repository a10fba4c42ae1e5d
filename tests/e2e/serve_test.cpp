// `frg9600 serve` end to end: the real program, real TCP sockets on the loopback, the far end of
// a serial line standing for the receiver.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "link/commands.h"
#include "serve_runner.h"

namespace frg::e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

using Lines = std::vector<std::string>;

TEST(Serve, ASatelliteTrackerSessionAsSuchATrackerSendsIt) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", "127.0.0.1:" + std::to_string(port)}, far.path());
    Client tracker(port);
    EXPECT_EQ(tracker.exchange("\\set_vfo_opt 0"), "RPRT 0\n");
    EXPECT_EQ(tracker.exchange("\\chk_vfo"), "0\n");
    // The tracker prints the frequency "%10.0f", padded with spaces, and reads it back to see
    // whether the dial has moved: it must read exactly what it set.
    const char* frequencies[] = {" 145800000", " 145800321", " 145800652", " 145800987"};
    for (const char* f : frequencies) {
        EXPECT_EQ(tracker.exchange(std::string("F ") + f), "RPRT 0\n");
        EXPECT_EQ(tracker.exchange("f"), std::string(f + 1) + "\n");
        EXPECT_EQ(tracker.exchange("f"), std::string(f + 1) + "\n");
    }
    tracker.send("q\n");
    EXPECT_EQ(tracker.receive(), "<end>");
    ASSERT_TRUE(far.waitForBytes(20));
    EXPECT_EQ(commandsAt(far),
              (Lines{"0A 14 58 00 00", "0A 14 58 00 30", "0A 14 58 00 70", "0A 14 58 01 00"}));
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.waitExit(), 128 + SIGTERM);
    EXPECT_EQ(serve.err(), "");
}

TEST(Serve, AMailProgramSessionReadsTheFrequencyFirst) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--range", "2", "--listen", std::to_string(port), "--tune",
                    "14.1", "--mode", "usb"},
                   far.path());
    Client mail(port);
    EXPECT_EQ(mail.exchange("\\get_freq"), "14100000\n");
    EXPECT_EQ(mail.exchange("\\get_mode"), "USB\n2400\n");
    EXPECT_EQ(mail.exchange("\\set_freq 7050000"), "RPRT 0\n");
    EXPECT_EQ(mail.exchange("\\get_freq"), "7050000\n");
    ASSERT_TRUE(far.waitForBytes(15));
    EXPECT_EQ(commandsAt(far), (Lines{"0A 07 41 00 00", "11 01 01 01 01", "0A 06 70 50 00"}));
}

// Requests sent together in one packet: the second F waits for the line, and the requests
// behind it are answered once it has gone, with nothing else happening to wake the program.
TEST(Serve, RequestsPipelinedBehindAWaitingSetAreEachAnswered) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port), "--mode", "fm-narrow"},
                   far.path());
    Client client(port);
    const std::string expected = "RPRT 0\nRPRT 0\n145900000\nFM\n15000\n";
    client.send("F 145800000\nF 145900000\nf\nm\n");
    EXPECT_EQ(client.receiveAtLeast(expected.size()), expected);
}

// A later client's set replaces the command an earlier client waits for: the earlier one's set
// is answered then, and the requests it sent behind it are answered too, though no event on
// its socket comes for them.
TEST(Serve, RequestsBehindASetThatALaterClientReplacedAreAnswered) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port)}, far.path());
    Client earlier(port);
    Client later(port);
    // The first command takes the line for a command time (11.46 ms at 4800 baud).
    ASSERT_EQ(earlier.exchange("F 145000000"), "RPRT 0\n");
    earlier.send("F 145100000\nf\n");
    later.send("F 145200000\n");
    EXPECT_EQ(later.receiveAtLeast(7), "RPRT 0\n");
    const std::string replies = earlier.receiveAtLeast(17);
    // 145100000 where the line freed before the later set came (a machine under load).
    EXPECT_TRUE(replies == "RPRT 0\n145200000\n" || replies == "RPRT 0\n145100000\n") << replies;
}

// A logging program checks the VFO option and then polls with several requests on one line,
// each with its own prefix, and counts one "RPRT" for each before it polls again.
TEST(Serve, ALoggingProgramPollsWithSeveralRequestsOnOneLine) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve(
        {"--port", "1", "--listen", std::to_string(port), "--tune", "145.8", "--mode", "fm-narrow"},
        far.path());
    Client logger(port);
    EXPECT_EQ(logger.exchange("+\\chk_vfo"), "chk_vfo:\nChkVFO: 0\nRPRT 0\n");
    const std::string poll =
        "get_freq:\nFrequency: 145800000\nRPRT 0\n"
        "get_mode:\nMode: FM\nPassband: 15000\nRPRT 0\n"
        "get_vfo:\nVFO: VFOA\nRPRT 0\n";
    const auto replies = [&logger](const std::string& line, std::size_t size) {
        logger.send(line + "\n");
        return logger.receiveAtLeast(size);
    };
    EXPECT_EQ(replies("+f +m +v", poll.size()), poll);
    const std::string setAndGet =
        "set_freq: 145825000\nRPRT 0\nget_freq:\nFrequency: 145825000\nRPRT 0\n";
    EXPECT_EQ(replies("+\\set_freq 145825000 +f", setAndGet.size()), setAndGet);
    // The older form, without blanks or prefixes, and a line end of CR LF.
    const std::string older = "145825000\nFM\n15000\nVFOA\n";
    EXPECT_EQ(replies("fmv\r", older.size()), older);
    ASSERT_TRUE(far.waitForBytes(15));
    EXPECT_EQ(commandsAt(far), (Lines{"0A 14 58 00 00", "16 01 01 01 01", "0A 14 58 25 00"}));
}

TEST(Serve, WithoutTuneTheFrequencyIsNotAvailableUntilAClientSetsOne) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port)}, far.path());
    Client a(port);
    Client b(port);
    EXPECT_EQ(a.exchange("\\get_freq"), "RPRT -11\n");
    EXPECT_EQ(a.exchange("+\\get_mode"), "get_mode:\nRPRT -11\n");
    EXPECT_EQ(a.exchange("F 430000000"), "RPRT 0\n");
    EXPECT_EQ(b.exchange("+f"), "get_freq:\nFrequency: 430000000\nRPRT 0\n");
    // Bad requests never close the connection and never send a byte.
    EXPECT_EQ(b.exchange("F 1000000000"), "RPRT -1\n");
    EXPECT_EQ(b.exchange("\\dump_state"), "RPRT -11\n");
    EXPECT_EQ(b.exchange(""), "RPRT -1\n");
    EXPECT_EQ(b.exchange("f"), "430000000\n");
    ASSERT_TRUE(far.waitForBytes(5));
    EXPECT_EQ(commandsAt(far), (Lines{"0A 43 00 00 00"}));
}

TEST(Serve, ManyClientsAtOnceAndOneBeyondTheLimitIsClosed) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve(
        {"--port", "1", "--listen", std::to_string(port), "--max-clients", "64", "--verbose"},
        far.path());
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<Client>(port));
        ASSERT_EQ(clients.back()->exchange("v"), "VFOA\n");
    }
    Client beyond(port);
    EXPECT_EQ(beyond.receive(), "<end>");
    for (int i = 0; i < 64; ++i) {
        const std::string f = std::to_string(144'000'000 + i * 100);
        ASSERT_EQ(clients[static_cast<std::size_t>(i)]->exchange("F " + f), "RPRT 0\n");
        ASSERT_EQ(clients[static_cast<std::size_t>(i)]->exchange("f"), f + "\n");
    }
    // Once one has gone, another is taken.
    clients.pop_back();
    ASSERT_TRUE(serve.waitForErr("client 64 closed"));
    Client next(port);
    EXPECT_EQ(next.exchange("f"), "144006300\n");
}

// Clients turned away because every place is taken are said on standard error, without
// --verbose, once a minute at most: a program that leaks connections must not lock the
// tracker out unseen. (Which client gives its place, and when a line that never ends is
// closed, is ClientPlaces', on the manual clock.)
TEST(Serve, RefusedClientsAreSaidOnceAMinute) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port), "--max-clients", "2"},
                   far.path());
    Client first(port);
    ASSERT_EQ(first.exchange("v"), "VFOA\n");
    Client second(port);
    ASSERT_EQ(second.exchange("v"), "VFOA\n");
    for (int i = 0; i < 3; ++i) {
        Client beyond(port);
        EXPECT_EQ(beyond.receive(), "<end>");
    }
    ASSERT_TRUE(serve.waitForErr("\n"));
    std::this_thread::sleep_for(milliseconds(100));
    const std::string said = serve.err();
    EXPECT_EQ(said.rfind("frg9600: refused a client from 127.0.0.1:", 0), 0u) << said;
    EXPECT_NE(said.find(": all 2 places are taken by clients active in the last minute "
                        "(--max-clients; said once a minute at most)\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // A client that sends part of a line is still served once the line ends.
    first.send("f");
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(first.exchange(""), "RPRT -11\n");
}

TEST(Serve, TheLatestRequestWinsWhileTheLineIsBusy) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port)}, far.path());
    constexpr int kClients = 8;
    constexpr int kRequests = 100;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<Client>(port));
    }
    // Every client sends its next request as soon as its reply has come, much faster than the
    // line at 4800 baud takes commands: each is answered, most never reach the line.
    int answered = 0;
    for (int r = 0; r < kRequests; ++r) {
        for (int i = 0; i < kClients; ++i) {
            clients[static_cast<std::size_t>(i)]->send(
                "F " + std::to_string(145'000'000 + (r * kClients + i) * 100) + "\n");
        }
        for (int i = 0; i < kClients; ++i) {
            answered += clients[static_cast<std::size_t>(i)]->receive() == "RPRT 0\n" ? 1 : 0;
        }
    }
    EXPECT_EQ(answered, kClients * kRequests);
    const std::string last = std::to_string(145'000'000 + (kRequests * kClients - 1) * 100);
    EXPECT_EQ(clients[0]->exchange("f"), last + "\n");
    // The line's last command is the latest request's: 145.0799 MHz.
    const auto lastCommandArrives = [&] {
        const std::vector<std::string> commands = commandsAt(far);
        return !commands.empty() && commands.back() == "0A 14 50 79 90";
    };
    const auto end = Clock::now() + kPatience;
    while (!lastCommandArrives() && Clock::now() < end) {
        far.waitForBytes(far.bytes().size() + 5, milliseconds(50));
    }
    EXPECT_TRUE(lastCommandArrives()) << commandsAt(far).size() << " commands";
    EXPECT_LT(commandsAt(far).size(), static_cast<std::size_t>(kClients * kRequests));
}

TEST(Serve, TheLatestRequestWinsAtTheLinesOwnPace) {
    // The simulator takes the bytes at 4800 baud, as the receiver's line does.
    TemporaryDirectory directory;
    const std::string com1 = directory.path() + "/com1";
    SimulatorRun receiver({"--link", com1, "--baud", "4800"});
    ASSERT_TRUE(receiver.waitForOutput("4800 baud"));
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port)}, com1);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<Client>(port));
    }
    int answered = 0;
    for (int r = 0; r < 50; ++r) {
        for (auto& c : clients) {
            c->send("F " + std::to_string(430'000'000 + r * 1000) + "\n");
        }
        for (auto& c : clients) {
            answered += c->receive() == "RPRT 0\n" ? 1 : 0;
        }
    }
    EXPECT_EQ(answered, 200);
    // The last command to leave the line is the latest request's, and far fewer than the
    // requests left at all.
    ASSERT_TRUE(receiver.waitForOutput("tune 430.04900 MHz"));
    const std::string& out = receiver.output();
    EXPECT_EQ(out.find("tune", out.find("tune 430.04900 MHz") + 1), std::string::npos) << out;
    std::size_t commands = 0;
    for (std::size_t at = out.find("tune"); at != std::string::npos;
         at = out.find("tune", at + 1)) {
        ++commands;
    }
    EXPECT_LT(commands, 200u);
}

TEST(Serve, AClientThatNeverReadsIsClosedAndHoldsUpNoOneElse) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port), "--tune", "145.8"},
                   far.path());
    Client reader(port);
    Client stuck(port, 4096);
    EXPECT_EQ(reader.exchange("f"), "145800000\n");
    // Requests, never a read: the replies fill the sockets, then the program's own 64 KiB,
    // and the program closes the connection, which the next send then meets.
    std::string requests;
    // Large batches and a generous bound: on loopback the kernel may buffer megabytes of
    // replies before the program's own 64 KiB fill, and a loaded machine is slow to get there.
    for (int i = 0; i < 10000; ++i) {
        requests += "\\get_info\n";
    }
    bool closed = false;
    const auto end = Clock::now() + milliseconds(60000);
    while (!closed && Clock::now() < end) {
        const ssize_t n =
            ::send(stuck.fd(), requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        closed = n < 0 && (errno == EPIPE || errno == ECONNRESET);
        ASSERT_EQ(reader.exchange("f"), "145800000\n");
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(reader.exchange("F 145900000"), "RPRT 0\n");
}

TEST(Serve, OutOfDescriptorsTheListenerRestsUntilAClientHasGone) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port)}, far.path(), -1, 12);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 12; ++i) {
        clients.push_back(std::make_unique<Client>(port));
        clients.back()->send("v\n");
    }
    std::vector<std::size_t> served, waiting;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        (clients[i]->receive(milliseconds(300)) == "VFOA\n" ? served : waiting).push_back(i);
    }
    ASSERT_FALSE(served.empty());
    ASSERT_FALSE(waiting.empty());
    // The connections it cannot take do not keep it busy: it waits rather than spins.
    const double before = serve.cpuSeconds();
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_LT(serve.cpuSeconds() - before, 0.25);
    EXPECT_EQ(clients[served[0]]->exchange("f"), "RPRT -11\n");
    // Once a client has gone, one that waited is taken and answered.
    clients[served[0]].reset();
    bool answered = false;
    for (const std::size_t i : waiting) {
        answered = answered || clients[i]->receive(milliseconds(2000)) == "VFOA\n";
    }
    EXPECT_TRUE(answered);
}

TEST(Serve, AnOverLongLineIsAnsweredAndTheConnectionClosed) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port)}, far.path());
    Client other(port);
    Client client(port);
    EXPECT_EQ(client.exchange("F " + std::string(1024, '1')), "RPRT -1\n");
    // The reply arrives and then the end, not a reset.
    EXPECT_EQ(client.receive(), "<end>");
    EXPECT_EQ(other.exchange("\\get_powerstat"), "1\n");
    EXPECT_TRUE(far.bytes().empty());
}

TEST(Serve, ALineOfExactly1024BytesIsStillARequest) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port)}, far.path());
    Client client(port);
    const std::string padded = "F" + std::string(1014, ' ') + "145800000";
    ASSERT_EQ(padded.size(), 1024u);
    EXPECT_EQ(client.exchange(padded), "RPRT 0\n");
    EXPECT_EQ(client.exchange("f"), "145800000\n");
}

TEST(Serve, ALinkPulledOutAnswersTheIoErrorAndEndsWithStatusOne) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port)}, far.path());
    Client client(port);
    EXPECT_EQ(client.exchange("F 145800000"), "RPRT 0\n");
    ASSERT_TRUE(far.waitForBytes(5));
    // The second F waits for the line behind the first; the hang-up is noticed at once, and a
    // request still waiting then is answered with the I/O error (or, had it gone out before,
    // with RPRT 0), and the connection ends.
    client.send("F 145700000\n+F 145900000\n");
    far.close();
    std::string got;
    for (std::string piece; (piece = client.receive()).front() != '<';) {
        got += piece;
    }
    EXPECT_TRUE(got == "RPRT 0\nset_freq: 145900000\nRPRT -6\n" ||
                got == "RPRT 0\nset_freq: 145900000\nRPRT 0\n" || got == "RPRT -6\n" || got == "")
        << got;
    EXPECT_EQ(serve.waitExit(), 1);
    EXPECT_NE(serve.err().find("frg9600: " + far.path() + " (COM1): "), std::string::npos)
        << serve.err();
}

// Pulled out while no client asks for anything: the device's hang-up is noticed by itself,
// neither spun on nor in the way of a stop signal.
TEST(Serve, ALinkPulledOutWhileNoClientAsksEndsWithStatusOne) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve(
        {"--port", "1", "--range", "1", "--listen", std::to_string(port), "--tune", "145.8"},
        far.path());
    Client client(port);
    EXPECT_EQ(client.exchange("f"), "145800000\n");
    ASSERT_TRUE(far.waitForBytes(5));
    far.close();
    EXPECT_EQ(serve.waitExit(), 1);
    EXPECT_NE(serve.err().find("frg9600: " + far.path() + " (COM1): "), std::string::npos)
        << serve.err();
}

// What clients set and the line had not taken yet still goes at a stop signal, before the
// link closes. The line takes a command every 11.5 ms: behind the first tuning command, a mode
// and a second tuning command wait. Where the log shows the line took them before the signal,
// the run tells nothing and is tried again.
TEST(Serve, AStopSignalStillHandsOverWhatClientsSetAndTheLineHadNotTaken) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        SerialFarEnd far;
        const int port = freePort();
        ServeRun serve({"--port", "1", "--listen", std::to_string(port), "--verbose"}, far.path());
        Client client(port);
        EXPECT_EQ(client.exchange("F 145800000"), "RPRT 0\n");
        client.send("M USB 0\nF 145900000\n");
        ASSERT_TRUE(serve.waitForErr("request \"F 145900000\""));
        const bool waiting = serve.err().find("tune 145.90000") == std::string::npos;
        serve.signal(SIGTERM);
        EXPECT_EQ(serve.waitExit(), 128 + SIGTERM);
        if (!waiting) {
            continue;
        }
        ASSERT_TRUE(far.waitForBytes(15));
        EXPECT_EQ(commandsAt(far), (Lines{"0A 14 58 00 00", "11 01 01 01 01", "0A 14 59 00 00"}));
        return;
    }
    FAIL() << "the line took every command before the signal in every attempt";
}

TEST(Serve, EachStopSignalEndsItWithTheLinkAndTheListenerClosed) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        SerialFarEnd far;
        const int port = freePort();
        ServeRun serve({"--port", "1", "--listen", std::to_string(port)}, far.path());
        {
            Client client(port);
            EXPECT_EQ(client.exchange("F 145800000"), "RPRT 0\n");
            ASSERT_TRUE(far.waitForBytes(5));
            serve.signal(signal);
            EXPECT_EQ(client.receive(), "<end>");
        }
        EXPECT_EQ(serve.waitExit(), 128 + signal);
        EXPECT_EQ(serve.err(), "");
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
}

// A client that asks without a pause, as `yes f | socat - TCP:...` does: it sends requests in
// batches and reads every reply, on a thread of its own, until it is stopped.
class FloodClient {
  public:
    explicit FloodClient(int port) : client_(port) {
        fcntl(client_.fd(), F_SETFL, O_NONBLOCK);
        thread_ = std::thread([this] {
            const std::string batch = [] {
                std::string b;
                for (int i = 0; i < 512; ++i) {
                    b += "f\n";
                }
                return b;
            }();
            char buffer[65536];
            while (!stop_) {
                ::send(client_.fd(), batch.data(), batch.size(), MSG_NOSIGNAL);
                while (::recv(client_.fd(), buffer, sizeof buffer, 0) > 0) {
                }
                pollfd ready{client_.fd(), POLLIN, 0};
                poll(&ready, 1, 1);
            }
        });
    }
    ~FloodClient() {
        stop_ = true;
        thread_.join();
    }
    FloodClient(const FloodClient&) = delete;
    FloodClient& operator=(const FloodClient&) = delete;

  private:
    Client client_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Eight clients that never pause keep a descriptor ready at every wait; each stop signal
// still ends serve at once, while they go on asking.
TEST(Serve, EachStopSignalEndsItUnderLoad) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        SerialFarEnd far;
        const int port = freePort();
        ServeRun serve({"--port", "1", "--listen", std::to_string(port), "--tune", "145.8"},
                       far.path());
        std::vector<std::unique_ptr<FloodClient>> flood;
        for (int i = 0; i < 8; ++i) {
            flood.push_back(std::make_unique<FloodClient>(port));
        }
        std::this_thread::sleep_for(milliseconds(300));
        serve.signal(signal);
        EXPECT_EQ(serve.waitExit(milliseconds(3000)), 128 + signal);
    }
}

TEST(Serve, VerboseLogsEachConnectionRequestReplyAndTheBytesSent) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port), "--verbose"}, far.path());
    {
        Client client(port);
        // What the receiver sends meanwhile is read and dropped.
        far.offer(Bytes(300, 0x55));
        EXPECT_EQ(client.exchange("F 145800000"), "RPRT 0\n");
        client.send("q\n");
        EXPECT_EQ(client.receive(), "<end>");
    }
    ASSERT_TRUE(serve.waitForErr("client 1 closed"));
    const std::string log = serve.err();
    for (const char* line :
         {"frg9600: listening on 127.0.0.1:", "frg9600: client 1 connected from 127.0.0.1:",
          "frg9600: client 1 request \"F 145800000\"\n",
          "frg9600: sent 0A 14 58 00 00  tune 145.80000 MHz\n",
          "frg9600: client 1 reply \"RPRT 0\\n\"\n", "frg9600: client 1 request \"q\"\n",
          "frg9600: client 1 closed\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
    EXPECT_EQ(far.bytes(), (Bytes{0x0A, 0x14, 0x58, 0x00, 0x00}));
}

// Between requests serve reads what the receiver sends and drops it: the line takes far more
// than a terminal's input buffer holds.
TEST(Serve, BetweenRequestsWhatTheReceiverSendsIsDropped) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port)}, far.path());
    Client client(port);
    EXPECT_EQ(client.exchange("F 145800000"), "RPRT 0\n");
    EXPECT_GE(far.talk(256 * 1024), 256u * 1024);
    EXPECT_EQ(client.exchange("F 145900000"), "RPRT 0\n");
}

TEST(Serve, ListensOnAnIpv6Loopback) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", "[::1]:" + std::to_string(port), "--tune", "145.8"},
                   far.path());
    int fd = -1;
    const auto end = Clock::now() + kPatience;
    while (fd < 0 && Clock::now() < end) {
        fd = ::socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
    ASSERT_GE(fd, 0);
    ::send(fd, "f\n", 2, MSG_NOSIGNAL);
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
              "145800000\n");
    ::close(fd);
    EXPECT_EQ(serve.err(), "");
}

TEST(Serve, AnAddressInUseIsReportedWithStatusOne) {
    SerialFarEnd far;
    int port = 0;
    const int taken = listeningSocket(port);
    ServeRun serve({"--port", "1", "--listen", "127.0.0.1:" + std::to_string(port)}, far.path());
    EXPECT_EQ(serve.waitExit(), 1);
    EXPECT_EQ(serve.err(),
              "frg9600: 127.0.0.1:" + std::to_string(port) + ": Address already in use\n");
    ::close(taken);
}

TEST(Serve, AnotherThanALoopbackAddressIsWarnedAbout) {
    SerialFarEnd far;
    // A documentation address: the warning comes before listening, which then fails.
    ServeRun serve({"--port", "1", "--listen", "192.0.2.1:4532"}, far.path());
    EXPECT_EQ(serve.waitExit(), 1);
    EXPECT_NE(serve.err().find("frg9600: warning: listening on 192.0.2.1:4532, not a loopback "
                               "address: anyone who can reach it can tune the receiver\n"),
              std::string::npos)
        << serve.err();
}

TEST(Serve, TakesTheSocketSystemdHandsOver) {
    SerialFarEnd far;
    int port = 0;
    const int handed = listeningSocket(port);
    {
        ServeRun serve({"--port", "1", "--tune", "433.5"}, far.path(), handed);
        Client client(port);
        EXPECT_EQ(client.exchange("f"), "433500000\n");
    }
    ServeRun both({"--port", "1", "--listen", "4533"}, far.path(), handed);
    EXPECT_EQ(both.waitExit(), 2);
    EXPECT_NE(both.err().find("'--listen' does not go with the sockets systemd hands over"),
              std::string::npos)
        << both.err();
    ::close(handed);
}

// A unit with Accept=yes hands over a connection, a wrong one /dev/null or a pipe: each ends
// serve at once with the descriptor, what it is, and status 1, rather than serving no one.
TEST(Serve, AHandedOverDescriptorThatDoesNotListenIsAFailure) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int null = ::open("/dev/null", O_RDWR);
    const std::pair<int, std::string> rows[] = {
        {pair[0], "not a listening socket (a unit with Accept=yes"},
        {null, "not a socket"},
        {ends[0], "not a socket"},
    };
    for (const auto& [fd, reason] : rows) {
        SCOPED_TRACE(reason);
        SerialFarEnd far;
        ServeRun serve({"--port", "1"}, far.path(), fd);
        EXPECT_EQ(serve.waitExit(), 1);
        EXPECT_EQ(serve.err().rfind("frg9600: descriptor 3 from systemd: " + reason, 0), 0u)
            << serve.err();
    }
    for (const int fd : {pair[0], pair[1], ends[0], ends[1], null}) {
        ::close(fd);
    }
}

// What a web page of any site in the browser sends with fetch(..., {method: "POST", mode:
// "no-cors", body: "F 145500000\n"}): the connection is closed on its first line, nothing on it
// is run, the receiver is not tuned and serve goes on. It says so once a minute at most.
TEST(Serve, AnHttpRequestIsClosedAndNothingOnItIsRun) {
    SerialFarEnd far;
    const int port = freePort();
    ServeRun serve({"--port", "1", "--listen", std::to_string(port), "--tune", "433.5"},
                   far.path());
    ASSERT_TRUE(far.waitForBytes(5));
    const std::string post =
        "POST / HTTP/1.1\r\n"
        "Host: 127.0.0.1:" +
        std::to_string(port) +
        "\r\n"
        "Connection: keep-alive\r\n"
        "Content-Length: 12\r\n"
        "User-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n"
        "Content-Type: text/plain;charset=UTF-8\r\n"
        "Accept: */*\r\n"
        "Origin: http://example.com\r\n"
        "Sec-Fetch-Site: cross-site\r\n"
        "Sec-Fetch-Mode: no-cors\r\n"
        "Referer: http://example.com/\r\n"
        "\r\n"
        "F 145500000\n";
    for (int i = 0; i < 2; ++i) {
        Client page(port);
        page.send(post);
        EXPECT_EQ(page.receive(), "<end>");
    }
    // A header line before any request is the same, as a page might send it after a line of
    // its own.
    {
        Client page(port);
        page.send("Origin: http://example.com\nF 145500000\n");
        EXPECT_EQ(page.receive(), "<end>");
    }
    Client tracker(port);
    EXPECT_EQ(tracker.exchange("f"), "433500000\n");
    EXPECT_EQ(commandsAt(far).size(), 1u);  // --tune's alone
    const std::string said = serve.err();
    EXPECT_EQ(said.rfind("frg9600: closed a connection from 127.0.0.1:", 0), 0u) << said;
    EXPECT_NE(said.find(" that spoke HTTP, not this protocol: a web page may have tried to reach "
                        "the receiver (said once a minute at most)\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("HTTP", said.find("HTTP") + 4), std::string::npos) << said;
    // After a real request, a line of that shape is only a request this program does not serve.
    EXPECT_EQ(tracker.exchange("Origin: x"), "RPRT -11\n");
}

// serve --scan against the simulator's busy list: a pseudo-terminal has no modem-status lines,
// and the squelch preload (squelch_preload.cpp) answers the program's modem-status reads from
// the simulator's squelch.
struct ServeScanAgainstSimulator : ::testing::Test {
    TemporaryDirectory dir;
    std::string link = dir.path() + "/com1";
    std::string state = dir.path() + "/squelch";
    std::string channels = dir.path() + "/channels.txt";
    std::string log = dir.path() + "/activity.tsv";
    int port = freePort();

    void SetUp() override {
        std::ofstream(channels) << "145.5 fm-narrow Simplex\n"
                                   "145.5125 fm-narrow Repeater input\n"
                                   "146.0 am-wide\n";
    }
    // The simulator with the repeater busy from `from` to `to` seconds.
    std::unique_ptr<SimulatorRun> simulator(const std::string& from, const std::string& to) {
        std::ofstream(dir.path() + "/busy") << "145.5125 " << from << " " << to << "\n";
        auto run = std::make_unique<SimulatorRun>(std::vector<std::string>{
            "--link", link, "--busy", dir.path() + "/busy", "--squelch-state", state});
        EXPECT_TRUE(run->waitForOutput("receiver on"));
        return run;
    }
    // Set for serve besides the stand-in's own (FRG9600_TEST_SQUELCH_WAIT).
    std::map<std::string, std::string> moreEnvironment;
    std::map<std::string, std::string> environment() const {
        std::map<std::string, std::string> variables = {{"LD_PRELOAD", FRG9600_SQUELCH_PRELOAD},
                                                        {"FRG9600_TEST_SQUELCH_STATE", state},
                                                        {"FRG9600_TEST_SQUELCH_LINE", "dcd"}};
        variables.insert(moreEnvironment.begin(), moreEnvironment.end());
        return variables;
    }
    std::unique_ptr<ServeRun> serve(const std::vector<std::string>& options) {
        std::vector<std::string> arguments{"--port", "1",      "--listen", std::to_string(port),
                                           "--scan", channels, "--log",    log};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return std::make_unique<ServeRun>(arguments, link, -1, 0, environment());
    }
    std::string logged() const {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        fields.push_back(field);
    }
    return fields;
}

// The activity lines of a log (five tab-separated fields), without their times.
std::vector<std::string> activityOf(const std::string& log) {
    std::vector<std::string> activity;
    for (const std::string& line : linesOf(log)) {
        std::vector<std::string> fields = fieldsOf(line);
        if (fields.size() == 5) {
            EXPECT_EQ(fields[0].size(), 25u) << line;  // 2026-12-21T03:04:05+01:00
            activity.push_back(fields[1] + " " + fields[2] + " " + fields[3]);
        }
    }
    return activity;
}

// The squelch while the scan holds the busy channel, and after: polled as a tracker with the
// DCD setting polls it, beside the frequency.
TEST_F(ServeScanAgainstSimulator, HoldsABusyChannelAndGetDcdAnswersOneThenZero) {
    const auto sim = simulator("0.3", "1.5");
    const auto run = serve({"--resume", "3000"});
    Client tracker(port);
    const auto end = Clock::now() + std::chrono::seconds(10);
    std::vector<std::string> seen;  // each change: "1 145512500"
    bool opened = false;
    while (Clock::now() < end && !(opened && seen.back() == "0 145512500")) {
        const std::string dcd = tracker.exchange("\\get_dcd");
        const std::string f = tracker.exchange("f");
        const std::string now = dcd.substr(0, dcd.size() - 1) + " " + f.substr(0, f.size() - 1);
        if (seen.empty() || seen.back() != now) {
            seen.push_back(now);
        }
        opened = opened || now[0] == '1';
        std::this_thread::sleep_for(milliseconds(20));
    }
    // Closed while it scans the quiet channels, then open and held on the repeater, then closed
    // there for the resume; the short name answers as the long one.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], "1 145512500");
    EXPECT_EQ(seen.back(), "0 145512500");
    for (std::size_t i = 0; i + 2 < seen.size(); ++i) {
        EXPECT_EQ(seen[i][0], '0') << seen[i];
    }
    EXPECT_EQ(run->err(), "");
    EXPECT_EQ(tracker.exchange("+\x8b"), "get_dcd:\nDCD: 0\nRPRT 0\n");
    run->signal(SIGTERM);
    EXPECT_EQ(run->waitExit(), 128 + SIGTERM);
    EXPECT_EQ(activityOf(logged()),
              (std::vector<std::string>{"145.5125 fm-narrow Repeater input"}));
}

// The log of serve's scan is scan's: its records, and the activity line alike.
TEST_F(ServeScanAgainstSimulator, TheActivityLineInTheLogIsTheOneScanWrites) {
    std::string scanLog;
    {
        const auto sim = simulator("0", "0.5");
        const Finished f = runWithoutTerminal({"scan", "--port", "1", "--range", "1", "--passes",
                                               "6", "--resume", "100", "--log", log, channels},
                                              "", [&] {
                                                  auto e = environment();
                                                  e["FRG9600_COM1"] = link;
                                                  return e;
                                              }());
        ASSERT_EQ(f.status, 0) << f.err;
        scanLog = logged();
        std::remove(log.c_str());
    }
    const auto sim = simulator("0", "0.5");
    const auto run = serve({"--resume", "100"});
    ASSERT_TRUE(sim->waitForOutput("squelch closed"));
    std::this_thread::sleep_for(milliseconds(300));
    run->signal(SIGTERM);
    EXPECT_EQ(run->waitExit(), 128 + SIGTERM);
    const std::string serveLog = logged();
    EXPECT_EQ(activityOf(serveLog), activityOf(scanLog));
    EXPECT_EQ(activityOf(serveLog).size(), 1u) << serveLog;
    // The same records around it: the run's start (its fields after the time alike) and end.
    const std::vector<std::string> scanLines = linesOf(scanLog);
    const std::vector<std::string> serveLines = linesOf(serveLog);
    ASSERT_EQ(serveLines.size(), 3u) << serveLog;
    ASSERT_EQ(scanLines.size(), 3u) << scanLog;
    const auto afterTime = [](const std::string& record) {
        const std::size_t time = record.find(' ', 2);
        return record.substr(0, time) + record.substr(record.find(' ', time + 1));
    };
    EXPECT_EQ(afterTime(serveLines[0]), afterTime(scanLines[0]));
    EXPECT_EQ(serveLines[2].substr(0, 12), "# run-end 20");
}

// A log that cannot take the scan's lines ends serve as it ends scan: the file and the system's
// reason, status 1 (it went on, losing every line).
TEST_F(ServeScanAgainstSimulator, AnActivityLineThatCannotBeWrittenEndsServe) {
    const auto sim = simulator("0.3", "0.5");
    log = "/dev/full";
    const auto run = serve({"--resume", "100"});
    const std::optional<int> status = run->waitExit();
    if (!status) {
        run->signal(SIGTERM);
        run->waitExit();
    }
    EXPECT_EQ(status, 1) << run->err();
    EXPECT_NE(run->err().find("frg9600: /dev/full: No space left on device\n"), std::string::npos)
        << run->err();
}

// A log that cannot be opened ends serve at its start, as it ends scan, before the line is
// opened or a client taken.
TEST_F(ServeScanAgainstSimulator, ALogThatCannotBeOpenedEndsServeAtItsStart) {
    log = dir.path() + "/missing/activity.tsv";
    const auto run = serve({});
    EXPECT_EQ(run->waitExit(), 1);
    EXPECT_EQ(run->err(), "frg9600: " + log + ": No such file or directory\n");
}

TEST_F(ServeScanAgainstSimulator, AClientsTuningStopsTheScanAndNothingElseIsTunedAfterIt) {
    const auto sim = simulator("0", "30");
    const auto run = serve({});
    ASSERT_TRUE(sim->waitForOutput("squelch open 145.51250 MHz"));
    // Past the settle, the scan has seen it open and holds the channel.
    std::this_thread::sleep_for(milliseconds(200));
    Client client(port);
    EXPECT_EQ(client.exchange("F 146500000"), "RPRT 0\n");
    EXPECT_EQ(client.exchange("f"), "146500000\n");
    std::this_thread::sleep_for(milliseconds(500));
    // After the squelch opened on the repeater, the one tuning command is the client's.
    const std::string heard = sim->output();
    const std::string after = heard.substr(heard.find("squelch open 145.51250 MHz"));
    EXPECT_EQ(after.find("tune"), after.find("tune 146.50000 MHz")) << after;
    EXPECT_EQ(after.find("tune", after.find("tune") + 4), std::string::npos) << after;
    EXPECT_EQ(client.exchange("g MEM 1"), "RPRT -1\n");
    run->signal(SIGTERM);
    EXPECT_EQ(run->waitExit(), 128 + SIGTERM);
    const std::vector<std::string> lines = linesOf(logged());
    ASSERT_EQ(lines.size(), 3u) << logged();
    EXPECT_EQ(activityOf(logged()),
              (std::vector<std::string>{"145.5125 fm-narrow Repeater input"}));
    EXPECT_EQ(lines[2].rfind("# stopped-by 20", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" client 127.0.0.1:"), std::string::npos) << lines[2];
}

// A hook that ends after the scan was stopped is reaped then, not left a zombie until the scan
// runs again: whatever stopped it, a client's tuning or the protocol's scan command.
TEST_F(ServeScanAgainstSimulator, AHookThatEndsAfterTheScanWasStoppedIsReaped) {
    for (const std::string stop : {"F 146500000", "g STOP 0"}) {
        SCOPED_TRACE(stop);
        const std::string pidFile = dir.path() + "/hook.pid";
        const std::string go = dir.path() + "/go";
        std::remove(pidFile.c_str());
        std::remove(go.c_str());
        const auto sim = simulator("0", "30");
        const auto run = serve({"--on-open", "echo $$ >" + pidFile + ".new && mv " + pidFile +
                                                 ".new " + pidFile + " && while [ ! -e " + go +
                                                 " ]; do sleep 0.02; done"});
        const auto end = Clock::now() + kPatience;
        while (!std::ifstream(pidFile) && Clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        int hook = 0;
        ASSERT_TRUE(std::ifstream(pidFile) >> hook) << run->err();
        Client client(port);
        EXPECT_EQ(client.exchange(stop), "RPRT 0\n");
        std::ofstream{go};
        // Gone from the process table once reaped; a zombie ("Z") until then.
        const std::string stat = "/proc/" + std::to_string(hook) + "/stat";
        const auto reaped = Clock::now() + milliseconds(2000);
        while (std::ifstream(stat) && Clock::now() < reaped) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        std::string seen;
        std::getline(std::ifstream(stat), seen);
        EXPECT_EQ(seen, "") << "the hook is still in the process table";
        EXPECT_EQ(client.exchange("f"), stop[0] == 'F' ? "146500000\n" : "145512500\n");
        run->signal(SIGTERM);
        EXPECT_EQ(run->waitExit(), 128 + SIGTERM);
        std::remove(log.c_str());
    }
}

// Where the device waits for the squelch line's change (a UART's driver, most USB adapters')
// and where it does not (serve's scan then samples the line every 5 ms): the same busy period
// followed to its end in serve's loop, a client answered meanwhile, and --verbose says which
// way the line is watched, as scan's does.
struct ServeScanEitherWay : ServeScanAgainstSimulator, ::testing::WithParamInterface<bool> {};

TEST_P(ServeScanEitherWay, ABusyPeriodIsFollowedToItsEndAndVerboseSaysHow) {
    const bool waits = GetParam();
    if (!waits) {
        moreEnvironment["FRG9600_TEST_SQUELCH_WAIT"] = "none";
    }
    const auto sim = simulator("0.3", "0.9");
    const auto run = serve({"--resume", "100", "--verbose"});
    ASSERT_TRUE(sim->waitForOutput("squelch open 145.51250 MHz"));
    Client tracker(port);
    EXPECT_EQ(tracker.exchange("\\get_dcd"), "1\n");
    const auto end = Clock::now() + kPatience;
    while (activityOf(logged()).empty() && Clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    run->signal(SIGTERM);
    EXPECT_EQ(run->waitExit(), 128 + SIGTERM);
    EXPECT_NE(run->err().find(waits ? "frg9600: the squelch: the scan waits for DCD to change\n"
                                    : "frg9600: the squelch: the scan samples DCD every 5 ms: "
                                      "the device cannot wait for a change\n"),
              std::string::npos)
        << run->err();
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(logged())) {
        if (fieldsOf(line).size() == 5) {
            lines.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), 1u) << logged();
    EXPECT_EQ(fieldsOf(lines[0])[1], "145.5125");
    // Open from the sample that saw it to the one that saw it close, at most 0.6 s apart (the
    // scan may come by after the opening), given to a tenth; a loaded machine may be late. A
    // change the loop did not wake for would be seen only at the next look, a second on.
    const double seconds = std::stod(fieldsOf(lines[0])[4]);
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 0.85);
}

INSTANTIATE_TEST_SUITE_P(Squelch, ServeScanEitherWay, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& run) {
                             return run.param ? std::string("Waited") : std::string("Sampled");
                         });

}  // namespace
}  // namespace frg::e2e
