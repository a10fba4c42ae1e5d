// Who has a serial port, learnt without opening it (opening raises DTR and RTS, which resets
// boards and can key a transmitter): the system console from sysfs, another program from its
// UUCP lock file or from its flock in /proc/locks.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"

namespace frg {

// Where the system keeps what tells who has a port; a test puts a made-up tree in their place.
struct SystemPaths {
    std::string dev = "/dev";
    std::string sys = "/sys";
    std::string proc = "/proc";
    std::string lockDirectory = "/run/lock";  // the UUCP lock files
};

// The lock directory of a run: $FRG9600_LOCK_DIR when set and not empty, else /run/lock, or
// /var/lock on a system without /run/lock.
std::string lockDirectoryOf(const EnvironmentLookup& environment);

// The text of a small file of sysfs or /proc, at most `limit` bytes; nothing when it cannot be
// read, errno telling why.
std::optional<std::string> readSystemFile(const std::string& path, std::size_t limit = 4096);

// The names in /sys/class/tty/console/active ("tty0 ttyS0\n"), in order.
std::vector<std::string> consoleNames(std::string_view active);

// The kernel's name of the serial device at `path` (a link, a /dev/serial/by-id name, a node
// of another name): the sysfs name of its device number, else the last part of the path after
// following links, else of the path as given. "ttyS0", "ttyUSB0"; "3" for /dev/pts/3.
std::string kernelNameOf(const SystemPaths& system, const std::string& path);

// Whether the kernel's device `name` is a system console: named in the console's `active`,
// or the virtual terminal tty0 stands for there.
bool isSystemConsole(const SystemPaths& system, const std::string& name);

// The UUCP lock file's name of the device at `path`: "LCK.." and the last part of the path
// after following links, so that a /dev/serial/by-id name and its ttyUSB0 share one.
std::string lockFileName(const std::string& path);

// The text of a lock file in the HDB format: the pid in ten characters, right-aligned, and a
// line feed.
std::string lockFileText(pid_t pid);

// The pid a lock file holds, in the HDB format (leading blanks and a line feed allowed);
// nothing for any other text, an empty file among them (its owner may not have written yet).
std::optional<pid_t> pidOfLockFile(std::string_view text);

// What a lock file says about its device.
struct LockHolder {
    enum class State {
        None,     // no lock file
        Live,     // its process lives: the device is in use
        Stale,    // its process is gone (kill answers ESRCH): the file may be taken over
        Unknown,  // a file that cannot be read or holds no pid: counted as in use
    };
    State state = State::None;
    pid_t pid = 0;
};
// What the lock file at `file` says: None where there is no such file, or no folder for it
// (the lock directory is a plain file). A process counts as living unless kill(pid, 0)
// answers ESRCH.
LockHolder lockHolderOf(const std::string& file);

// The pid of a process holding a lock (flock, POSIX or open file description) on the file
// `device`:`inode` (st_dev and st_ino) in the text of /proc/locks; nothing when none does.
// Waiting locks ("->" lines) do not count.
std::optional<pid_t> lockerInProcLocks(std::string_view procLocks, dev_t device, ino_t inode);

// "minicom (pid 4242)", or "pid 4242" where /proc does not tell the program's name.
std::string processDescription(const SystemPaths& system, pid_t pid);

}  // namespace frg
