/* A preload library that makes a pseudo-terminal count its transmit queue as a UART's driver
 * does. A pseudo-terminal answers 0 to TIOCOUTQ whatever the far end has not read; with
 * frg9600-sim --baud RATE --count-file FILE on the far end, this library logs each write to the
 * line in FILE (tools/line_count.h) and times the line as a UART's: each byte begins when the
 * one before it has left or when it was written, whichever is later, and takes 1 start bit,
 * the data bits, the parity bit and the stop bits of the line's settings at its speed. The
 * count is the bytes written that have not begun, as a UART's driver counts what has not yet
 * gone into its controller; the simulator stamps the commands from the same log. So the
 * figures are the program's own timing: neither the simulator's scheduling nor the
 * pseudo-terminal's deferred transfer to its far end comes into them.
 *
 *   LD_PRELOAD=build/bench/libuart_queue.so FRG9600_UART_LINE=/tmp/com1 \
 *       FRG9600_UART_COUNT_FILE=/tmp/taken frg9600 send ...
 *
 * With FRG9600_UART_LOG_ONLY set (a benchmark's own far end, no simulator), the writes are
 * logged and nothing else changes: the pseudo-terminal answers TIOCOUTQ itself.
 *
 * Only the descriptors of the terminal at FRG9600_UART_LINE are counted; everything else
 * passes through unchanged. For the benchmark only: nothing of it goes into the program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "line_count.h"

static ssize_t (*realWrite)(int, const void*, size_t);
static int (*realIoctl)(int, unsigned long, ...);
static int (*realTcflush)(int, int);

static dev_t lineDevice;
static int haveLine;
static int logOnly;
static struct frg9600_line_count* shared;
static uint64_t written;
/* The line as timed here: when its last byte written leaves, and how many bytes went back to
 * back up to it (those before a pause on the line have all begun). */
static int64_t lineEndNs;
static uint64_t burst;
static int64_t lineByteNs;

static void setUp(void) {
    static int done;
    if (done) {
        return;
    }
    done = 1;
    /* POSIX's way to take a function from dlsym. */
    *(void**)(&realWrite) = dlsym(RTLD_NEXT, "write");
    *(void**)(&realIoctl) = dlsym(RTLD_NEXT, "ioctl");
    *(void**)(&realTcflush) = dlsym(RTLD_NEXT, "tcflush");
    const char* line = getenv("FRG9600_UART_LINE");
    const char* countFile = getenv("FRG9600_UART_COUNT_FILE");
    struct stat st;
    if (line == NULL || countFile == NULL || stat(line, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return;
    }
    const int fd = open(countFile, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    void* map = mmap(NULL, sizeof *shared, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
        return;
    }
    shared = map;
    lineDevice = st.st_rdev;
    haveLine = 1;
    logOnly = getenv("FRG9600_UART_LOG_ONLY") != NULL;
    /* Whatever the line took before this program started is not this program's. */
    written = __atomic_load_n(&shared->taken, __ATOMIC_ACQUIRE);
}

static int isLine(int fd) {
    struct stat st;
    return haveLine && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == lineDevice;
}

static int64_t nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* One character's time on the line with `fd`'s settings. */
static int64_t byteNs(int fd) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) {
        return 0;
    }
    const speed_t speed = cfgetospeed(&t);
    static const struct {
        speed_t code;
        int64_t baud;
    } speeds[] = {{B300, 300},     {B1200, 1200},   {B2400, 2400},
                  {B4800, 4800},   {B9600, 9600},   {B19200, 19200},
                  {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    int64_t baud = 0;
    for (size_t i = 0; i < sizeof speeds / sizeof speeds[0]; ++i) {
        if (speeds[i].code == speed) {
            baud = speeds[i].baud;
        }
    }
    if (baud == 0) {
        return 0;
    }
    const tcflag_t size = t.c_cflag & CSIZE;
    const int64_t data = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    const int64_t bits = 1 + data + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
    return bits * 1000000000 / baud;
}

/* The bytes written that have not begun on the line by now. */
static int queued(void) {
    const int64_t each = lineByteNs;
    const int64_t left = lineEndNs - nowNs();
    if (each <= 0 || left <= 0) {
        return 0;
    }
    /* The burst's k-th byte from its end begins k byte times before the line frees. */
    const uint64_t notBegun = (uint64_t)((left + each - 1) / each) - 1;
    return (int)(notBegun < burst ? notBegun : burst);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    setUp();
    const ssize_t n = realWrite(fd, buffer, count);
    if (n > 0 && isLine(fd)) {
        const int64_t at = nowNs();
        if (lineByteNs == 0) {
            /* The program sets the line up before it first writes, and keeps it so. */
            lineByteNs = byteNs(fd);
        }
        if (at >= lineEndNs) {
            lineEndNs = at;
            burst = 0;
        }
        lineEndNs += (int64_t)n * lineByteNs;
        burst += (uint64_t)n;
        written += (uint64_t)n;
        const uint64_t k = shared->writes;
        shared->log[k % FRG9600_WRITE_LOG].end = written;
        shared->log[k % FRG9600_WRITE_LOG].at_ns = at;
        __atomic_store_n(&shared->writes, k + 1, __ATOMIC_RELEASE);
    }
    return n;
}

int ioctl(int fd, unsigned long request, ...) {
    setUp();
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == TIOCOUTQ && !logOnly && isLine(fd)) {
        *(int*)argument = queued();
        return 0;
    }
    return realIoctl(fd, request, argument);
}

int tcflush(int fd, int queue) {
    setUp();
    if ((queue == TCOFLUSH || queue == TCIOFLUSH) && isLine(fd)) {
        /* Counted as gone, as a UART's driver drops them; the far end takes what it holds at
         * its pace all the same. */
        written = __atomic_load_n(&shared->taken, __ATOMIC_ACQUIRE);
        lineEndNs = 0;
        burst = 0;
    }
    return realTcflush(fd, queue);
}
