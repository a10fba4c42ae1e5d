/* The yardstick for serve's lag behind the latest request: a minimal epoll server that keeps
 * each client's latest `F` and hands it to the line as serve does, as late as it can without a
 * gap (a fixed lead of 0.1 ms before the line frees, timed to the microsecond), and answers
 * every line `RPRT 0` at once. Its line is 4800 baud 8N2 raw; the line's time comes from its
 * own writes (a command every 11.46 ms back to back). What it cannot do better than a plain
 * timed wait is what this machine's wake-ups allow.
 * Usage: handover_relay PORT LINE */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "loopback_server.h"

static int64_t nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    prctl(PR_SET_TIMERSLACK, 1000UL);
    const int line = open(argv[2], O_WRONLY | O_NOCTTY);
    struct termios raw;
    if (line < 0 || tcgetattr(line, &raw) != 0) {
        return 1;
    }
    cfmakeraw(&raw);
    raw.c_cflag |= CSTOPB | CLOCAL;
    cfsetspeed(&raw, B4800);
    const int poller = epoll_create1(0);
    const int listener = listenOnLoopback(argv[1], poller);
    if (tcsetattr(line, TCSANOW, &raw) != 0 || listener < 0) {
        return 1;
    }
    const int64_t command = 5 * 11 * 1000000000LL / 4800;
    const int64_t lead = 100000;
    int64_t lineFree = 0;
    /* The latest request's frequency in tens of Hz; -1: none waits. */
    long long latest = -1;
    for (;;) {
        int64_t now = nowNs();
        if (latest >= 0 && now >= lineFree - lead) {
            unsigned char tune[5] = {0x0A};
            for (int pair = 3, rest = (int)latest; pair >= 0; --pair, rest /= 100) {
                tune[pair + 1] = (unsigned char)((rest % 100 / 10) * 16 + rest % 10);
            }
            if (write(line, tune, sizeof tune) != (ssize_t)sizeof tune) {
                return 1;
            }
            lineFree = (lineFree > now ? lineFree : now) + command;
            latest = -1;
        }
        struct timespec limit = {0, 0};
        struct timespec* wait = NULL;
        if (latest >= 0) {
            const int64_t left = lineFree - lead - nowNs();
            limit.tv_sec = left > 0 ? left / 1000000000 : 0;
            limit.tv_nsec = left > 0 ? left % 1000000000 : 0;
            wait = &limit;
        }
        struct epoll_event ready[64];
        const int n = epoll_pwait2(poller, ready, 64, wait, NULL);
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                acceptClient(listener, poller);
                continue;
            }
            char request[256];
            if (takeRequest(fd, request, sizeof request) == 0) {
                continue;
            }
            if (request[0] == 'F') {
                latest = strtoll(request + 1, NULL, 10) / 10;
            }
            send(fd, "RPRT 0\n", 7, MSG_NOSIGNAL);
        }
    }
}
