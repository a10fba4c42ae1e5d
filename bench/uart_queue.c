/* A preload library that makes a pseudo-terminal count its transmit queue as a UART's driver
 * does. A pseudo-terminal answers 0 to TIOCOUTQ whatever the far end has not read; with
 * frg9600-sim --baud RATE --count-file FILE on the far end, the line takes the bytes at its own
 * pace, and the count is every byte written to the line here less those the simulator has
 * taken (FILE), as a UART counts what has not yet gone into its controller.
 *
 *   LD_PRELOAD=build/bench/libuart_queue.so FRG9600_UART_LINE=/tmp/com1 \
 *       FRG9600_UART_COUNT_FILE=/tmp/taken frg9600 send ...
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
#include <unistd.h>

static ssize_t (*realWrite)(int, const void*, size_t);
static int (*realIoctl)(int, unsigned long, ...);
static int (*realTcflush)(int, int);

static dev_t lineDevice;
static int haveLine;
static const uint64_t* taken;
static uint64_t written;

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
    const int fd = open(countFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    void* shared = mmap(NULL, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (shared == MAP_FAILED) {
        return;
    }
    taken = (const uint64_t*)shared;
    lineDevice = st.st_rdev;
    haveLine = 1;
    /* Whatever the line took before this program started is not this program's. */
    written = __atomic_load_n(taken, __ATOMIC_ACQUIRE);
}

static int isLine(int fd) {
    struct stat st;
    return haveLine && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == lineDevice;
}

static int queued(void) {
    const uint64_t gone = __atomic_load_n(taken, __ATOMIC_ACQUIRE);
    return gone >= written ? 0 : (int)(written - gone);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    setUp();
    const ssize_t n = realWrite(fd, buffer, count);
    if (n > 0 && isLine(fd)) {
        written += (uint64_t)n;
    }
    return n;
}

int ioctl(int fd, unsigned long request, ...) {
    setUp();
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == TIOCOUTQ && isLine(fd)) {
        *(int*)argument = queued();
        return 0;
    }
    return realIoctl(fd, request, argument);
}

int tcflush(int fd, int queue) {
    setUp();
    if ((queue == TCOFLUSH || queue == TCIOFLUSH) && isLine(fd)) {
        /* The far end takes what it holds at its pace all the same; counted as gone. */
        written = __atomic_load_n(taken, __ATOMIC_ACQUIRE);
    }
    return realTcflush(fd, queue);
}
