/* What the benchmark's minimal C servers share: a listener on the loopback in an epoll set,
 * and each client it brings taken into the set, with TCP_NODELAY as the program's clients
 * have it. */
#ifndef FRG9600_LOOPBACK_SERVER_H
#define FRG9600_LOOPBACK_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

/* A listener on 127.0.0.1 at `port`, in `poller`'s set; -1 where it cannot be made. */
static inline int listenOnLoopback(const char* port, int poller) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address = {.sin_family = AF_INET,
                                  .sin_port = htons((unsigned short)atoi(port)),
                                  .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    struct epoll_event event = {.events = EPOLLIN, .data.fd = listener};
    if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, 128) != 0 || epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event) != 0) {
        return -1;
    }
    return listener;
}

/* The next client of `listener`, watched for reading in `poller`'s set. */
static inline void acceptClient(int listener, int poller) {
    const int client = accept(listener, NULL, NULL);
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    struct epoll_event in = {.events = EPOLLIN, .data.fd = client};
    epoll_ctl(poller, EPOLL_CTL_ADD, client, &in);
}

/* What a client sent, as a string of at most `size` - 1 bytes; 0 once it has gone (closed). */
static inline ssize_t takeRequest(int client, char* request, size_t size) {
    const ssize_t got = recv(client, request, size - 1, 0);
    if (got <= 0) {
        close(client);
        return 0;
    }
    request[got] = '\0';
    return got;
}

#endif
