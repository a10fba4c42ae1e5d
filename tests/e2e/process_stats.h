#pragma once

#include <sys/types.h>

namespace frg::e2e {

// A running process's peak resident memory (VmHWM), in KiB; -1 once it is gone.
long peakResidentKiB(pid_t pid);

// The processor time a running process has used so far (/proc/PID/schedstat, else utime and
// stime of /proc/PID/stat), in nanoseconds; -1 once it is gone.
long long cpuNanoseconds(pid_t pid);

}  // namespace frg::e2e
