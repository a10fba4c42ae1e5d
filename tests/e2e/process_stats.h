#pragma once

#include <sys/types.h>

namespace frg::e2e {

// A running process's peak resident memory (VmHWM), in KiB; -1 once it is gone.
long peakResidentKiB(pid_t pid);

// A running process's private memory now (its unique set: Private_Clean and Private_Dirty of
// /proc/PID/smaps_rollup), what it costs the machine beside the shared libraries it maps, in
// KiB; -1 once it is gone or where the system does not tell.
long privateKiB(pid_t pid);

// The processor time a running process has used so far (/proc/PID/schedstat, else utime and
// stime of /proc/PID/stat), in nanoseconds; -1 once it is gone.
long long cpuNanoseconds(pid_t pid);

}  // namespace frg::e2e
