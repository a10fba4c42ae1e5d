/*
 * Reads memory and processor figures from a process's /proc files, opened afresh on each call with
 * no state kept between calls.
 */
#include "process_stats.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace frg::e2e {

long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // stol skips the padding before the number and stops at the unit after it.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

long privateKiB(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    long total = -1;
    for (std::string line; std::getline(rollup, line);) {
        for (const char* field : {"Private_Clean:", "Private_Dirty:"}) {
            if (line.rfind(field, 0) == 0) {
                // The max turns the initial -1 into 0 before the first addition: 100 then 40 gives
                // 140, not 139.
                total = std::max(total, 0L) + std::stol(line.substr(std::string(field).size()));
            }
        }
    }
    return total;
}

long long cpuNanoseconds(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    if (schedstat >> ns) {
        return ns;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
        return -1;
    }
    // The command name may itself hold spaces or parentheses, so fields are counted from the last
    // ")".
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    // Skips fields 3 (state) to 13; utime is field 14.
    for (int i = 0; i < 11; ++i) {
        fields >> skip;
    }
    long long utime = 0;
    long long stime = 0;
    fields >> utime >> stime;
    // Multiplying first keeps fractions of a second: 150 ticks at 100 per second give
    // 1'500'000'000.
    return (utime + stime) * 1'000'000'000LL / sysconf(_SC_CLK_TCK);
}

}  // namespace frg::e2e
