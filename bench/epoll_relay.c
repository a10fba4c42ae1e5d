/* A minimal epoll server of a few lines: each client's `F` line becomes the five bytes of a
 * tuning command on the line, then the reply `RPRT 0`; any other line is answered the same
 * way. The benchmark's yardstick for serve's `F` to the first byte with many clients.
 * Usage: epoll_relay PORT LINE */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const int line = open(argv[2], O_WRONLY | O_NOCTTY);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address = {.sin_family = AF_INET,
                                  .sin_port = htons((unsigned short)atoi(argv[1])),
                                  .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    const int poller = epoll_create1(0);
    struct epoll_event event = {.events = EPOLLIN, .data.fd = listener};
    if (line < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, 128) != 0 || epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event) != 0) {
        return 1;
    }
    static const unsigned char tune[] = {0x00, 0x14, 0x59, 0x00, 0x0A};
    for (;;) {
        struct epoll_event ready[64];
        const int n = epoll_wait(poller, ready, 64, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                const int client = accept(listener, NULL, NULL);
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                struct epoll_event in = {.events = EPOLLIN, .data.fd = client};
                epoll_ctl(poller, EPOLL_CTL_ADD, client, &in);
                continue;
            }
            char request[256];
            const ssize_t got = recv(fd, request, sizeof request, 0);
            if (got <= 0) {
                close(fd);
                continue;
            }
            if (request[0] == 'F' && write(line, tune, sizeof tune) != (ssize_t)sizeof tune) {
                return 1;
            }
            send(fd, "RPRT 0\n", 7, MSG_NOSIGNAL);
        }
    }
}
