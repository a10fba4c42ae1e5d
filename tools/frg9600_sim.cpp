// frg9600-sim: a simulated FRG-9600 on a pseudo-terminal. It prints one line for every command
// the program sends, and stays up across any number of program runs until it is stopped.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framer.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onSignal(int) {
    stopRequested = 1;
}

int usage() {
    std::fprintf(stderr, "usage: frg9600-sim [--link PATH]\n");
    return 2;
}

// Makes `path` a symbolic link to `target`, replacing an old link but never anything else.
bool makeLink(const std::string& path, const char* target) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "frg9600-sim: %s exists and is not a symbolic link\n",
                         path.c_str());
            return false;
        }
        unlink(path.c_str());
    }
    if (symlink(target, path.c_str()) != 0) {
        std::fprintf(stderr, "frg9600-sim: cannot link %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

void removeLink(const std::string& path, const char* target) {
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == target) {
        unlink(path.c_str());
    }
}

void printLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string linkPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: frg9600-sim [--link PATH]\n"
                        "A simulated FRG-9600 receiver on a pseudo-terminal; prints each command.\n");
            return 0;
        }
        if (arg == "--link" && i + 1 < argc) {
            linkPath = argv[++i];
        } else {
            return usage();
        }
    }

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("frg9600-sim: pseudo-terminal");
        return 1;
    }
    const char* name = ptsname(master);
    std::string device = name != nullptr ? name : "";
    // Holding the far end open keeps the line up between program runs, and raw so that the
    // terminal layer passes every byte as it is.
    const int keepAlive = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keepAlive < 0) {
        std::perror("frg9600-sim: open the line");
        return 1;
    }
    termios raw{};
    tcgetattr(keepAlive, &raw);
    cfmakeraw(&raw);
    tcsetattr(keepAlive, TCSANOW, &raw);

    if (!linkPath.empty() && !makeLink(linkPath, device.c_str())) {
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(s, &action, nullptr);
    }

    std::printf("frg9600-sim: receiver on %s%s%s\n", device.c_str(),
                linkPath.empty() ? "" : ", linked from ", linkPath.c_str());
    std::fflush(stdout);

    sim::CommandFramer framer;
    while (stopRequested == 0) {
        int timeout = -1;
        if (const auto deadline = framer.fragmentDeadline()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - sim::Clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd fd{master, POLLIN, 0};
        const int ready = poll(&fd, 1, timeout);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0 && (fd.revents & POLLIN) != 0) {
            std::uint8_t buffer[512];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                printLines(framer.feed(buffer, static_cast<std::size_t>(n), sim::Clock::now()));
                continue;
            }
        }
        printLines(framer.idle(sim::Clock::now()));
    }
    printLines(framer.idle(sim::Clock::now() + sim::CommandFramer::kFramePause * 2));
    if (!linkPath.empty()) {
        removeLink(linkPath, device.c_str());
    }
    close(keepAlive);
    close(master);
    return 0;
}
