/* A plain loop that looks at a modem-status line every 5 ms, as a scan held on a busy channel
 * does when the device cannot wait for the line's change: the yardstick for the held scan's
 * processor time. Runs until a signal ends it. */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>

int main(int argc, char** argv) {
    const int line = argc > 1 ? open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK) : -1;
    if (line < 0) {
        return 1;
    }
    const struct timespec step = {0, 5000000};
    for (;;) {
        int status = 0;
        ioctl(line, TIOCMGET, &status);
        nanosleep(&step, 0);
    }
}
