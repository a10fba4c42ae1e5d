/* A minimal epoll server of a few lines: each client's `F` line becomes the five bytes of a
 * tuning command on the line, then the reply `RPRT 0`; any other line is answered the same
 * way. The benchmark's yardstick for serve's `F` to the first byte with many clients.
 * Usage: epoll_relay PORT LINE */
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_server.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const int line = open(argv[2], O_WRONLY | O_NOCTTY);
    const int poller = epoll_create1(0);
    const int listener = listenOnLoopback(argv[1], poller);
    if (line < 0 || listener < 0) {
        return 1;
    }
    static const unsigned char tune[] = {0x00, 0x14, 0x59, 0x00, 0x0A};
    for (;;) {
        struct epoll_event ready[64];
        const int n = epoll_wait(poller, ready, 64, -1);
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
            if (request[0] == 'F' && write(line, tune, sizeof tune) != (ssize_t)sizeof tune) {
                return 1;
            }
            send(fd, "RPRT 0\n", 7, MSG_NOSIGNAL);
        }
    }
}
