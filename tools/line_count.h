/* The file that frg9600-sim --baud RATE --count-file FILE shares with the benchmark's
 * transmit-queue preload (bench/uart_queue.c) in the program under test: the simulator counts
 * the bytes it has taken from the line, and the preload logs each write to the line, its
 * bytes' end as a count of all the bytes written and when the write returned. From that log
 * both ends time the line alike, as a UART's does: each byte begins when the one before it has
 * left or when it was written, whichever is later, and leaves one byte time later. So neither
 * the simulator's own scheduling nor the pseudo-terminal's deferred transfer to its far end
 * counts as the program's. C and C++ alike. */
#ifndef FRG9600_LINE_COUNT_H
#define FRG9600_LINE_COUNT_H

#include <stdint.h>

#define FRG9600_WRITE_LOG 4096

struct frg9600_line_write {
    uint64_t end;  /* the bytes written up to the end of this write, all writes counted */
    int64_t at_ns; /* CLOCK_MONOTONIC when the write returned */
};

struct frg9600_line_count {
    uint64_t taken;  /* bytes the simulator has taken (first, as the file has always begun) */
    uint64_t writes; /* writes logged; the last FRG9600_WRITE_LOG are kept, oldest overwritten */
    struct frg9600_line_write log[FRG9600_WRITE_LOG];
};

#endif
