// Who has a serial port, without opening it: the system console, UUCP lock files and their
// holders, the flocks in /proc/locks, and a holder described by its process.
#include "link/port_use.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/message_text.h"

namespace frg {
namespace {

std::string lastPart(const std::string& path) {
    std::string trimmed = path;
    // Trailing slashes go first, or "a/b/" would give an empty name. The size check stops at a
    // lone "/".
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The path after following every link, or the path itself where that fails.
std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

std::string trimmedLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The words of a line, split at spaces and tabs.
std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t start = text.find_first_not_of(" \t\n"); start != std::string_view::npos;) {
        // The last word has no separator after it; find_first_of then gives npos, which min turns
        // into the end of the text.
        const std::size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
        words.push_back(text.substr(start, end - start));
        start = text.find_first_not_of(" \t\n", end);
    }
    return words;
}

bool isDirectory(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> readSystemFile(const std::string& path, std::size_t limit) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // Files of /proc may come in several short reads, so only a read of 0 bytes, an error or the
    // limit ends the loop. After an error the text read so far is still returned.
    while (text.size() < limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    // The last read can overshoot: with a limit of 64 the buffer still takes up to 4096 bytes.
    return text.substr(0, limit);
}

std::string lockDirectoryOf(const EnvironmentLookup& environment) {
    const char* chosen = environment("FRG9600_LOCK_DIR");
    if (chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    // /var/lock is taken only where it exists and /run/lock does not; with neither, the answer is
    // /run/lock.
    return isDirectory("/run/lock") || !isDirectory("/var/lock") ? "/run/lock" : "/var/lock";
}

std::vector<std::string> consoleNames(std::string_view active) {
    std::vector<std::string> names;
    for (const std::string_view name : wordsOf(active)) {
        // Copies, because the words are views into `active`, which isSystemConsole passes as a
        // temporary that is gone before its loop body runs.
        names.emplace_back(name);
    }
    return names;
}

std::string kernelNameOf(const SystemPaths& system, const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        // sysfs has a link for each character device by number: 4:64 leads to a folder ending in
        // "ttyS0", whatever the node at `path` is called.
        const std::string entry = system.sys + "/dev/char/" + std::to_string(major(st.st_rdev)) +
                                  ":" + std::to_string(minor(st.st_rdev));
        char target[PATH_MAX];
        const ssize_t n = readlink(entry.c_str(), target, sizeof target - 1);
        if (n > 0) {
            // readlink writes no terminating zero, so the length comes from its result.
            return lastPart(std::string(target, static_cast<std::size_t>(n)));
        }
    }
    return lastPart(resolved(path));
}

bool isSystemConsole(const SystemPaths& system, const std::string& name) {
    if (name == "console") {
        return true;
    }
    const std::string classes = system.sys + "/class/tty/";
    for (const std::string& console :
         consoleNames(readSystemFile(classes + "console/active").value_or(""))) {
        if (console == name) {
            return true;
        }
        // tty0 stands for the virtual terminal in the foreground.
        if (console == "tty0" &&
            trimmedLine(readSystemFile(classes + "tty0/active").value_or("")) == name) {
            return true;
        }
    }
    return false;
}

std::string lockFileName(const std::string& path) {
    return "LCK.." + lastPart(resolved(path));
}

std::string lockFileText(pid_t pid) {
    char text[32];
    // 4242 becomes six spaces, the four digits and the line feed, eleven bytes in all.
    std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(pid));
    return text;
}

std::optional<pid_t> pidOfLockFile(std::string_view text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) {
        return std::nullopt;
    }
    long pid = 0;
    const std::size_t digits = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        pid = pid * 10 + (text[i] - '0');
        // Checked after each digit, so a long run of digits ends here and the cast to pid_t below
        // keeps its value.
        if (pid > INT_MAX) {
            return std::nullopt;
        }
    }
    const std::string_view rest = text.substr(i);
    // The digits must be followed by nothing or a single line feed; "4242 minicom" is refused.
    // Zero is refused too, since kill(0, 0) would ask about the caller's own process group and so
    // count as living.
    if (i == digits || pid == 0 || !(rest.empty() || rest == "\n")) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

LockHolder lockHolderOf(const std::string& file) {
    // Nothing comes back only when the open failed, and errno is looked at before any other call
    // could change it. A lock file in the HDB format fits well within 64 bytes.
    const std::optional<std::string> text = readSystemFile(file, 64);
    // No such file, or no such folder for it (the lock directory is a plain file): no holder.
    if (!text && (errno == ENOENT || errno == ENOTDIR)) {
        return {};
    }
    // A file that exists but may not be read ends up as Unknown, like one without a pid, and not
    // as free.
    const std::optional<pid_t> pid = text ? pidOfLockFile(*text) : std::nullopt;
    if (!pid) {
        return {LockHolder::State::Unknown, 0};
    }
    // EPERM: the process lives, under another user.
    const bool gone = kill(*pid, 0) != 0 && errno == ESRCH;
    return {gone ? LockHolder::State::Stale : LockHolder::State::Live, *pid};
}

std::optional<pid_t> lockerInProcLocks(std::string_view procLocks, dev_t device, ino_t inode) {
    char wanted[64];
    // The form /proc/locks uses: the device numbers in hexadecimal with at least two digits, the
    // inode in decimal. Device 0:5 with inode 87 gives "00:05:87".
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(device), minor(device),
                  static_cast<unsigned long>(inode));
    // "1: FLOCK  ADVISORY  WRITE 4242 00:05:87 0 EOF"; a waiting lock has "->" after the
    // number.
    while (!procLocks.empty()) {
        const std::size_t end = std::min(procLocks.find('\n'), procLocks.size());
        const std::vector<std::string_view> words = wordsOf(procLocks.substr(0, end));
        // Steps over the line feed as well; a last line without one would go a byte too far, hence
        // the min.
        procLocks.remove_prefix(std::min(end + 1, procLocks.size()));
        // In the example above, word 4 is the pid and word 5 the file. In a waiting line the "->"
        // is word 1 and moves the rest along by one.
        if (words.size() < 6 || words[1] == "->" || words[5] != wanted) {
            continue;
        }
        const std::optional<pid_t> locker = pidOfLockFile(words[4]);
        // A field that is no pid, such as -1, does not end the search: a later line may name a
        // holder of the same file.
        if (locker) {
            return locker;
        }
    }
    return std::nullopt;
}

std::string processDescription(const SystemPaths& system, pid_t pid) {
    const std::string number = "pid " + std::to_string(pid);
    // The process may have ended since its pid was found; its comm is then missing and the number
    // alone is told.
    const std::string name =
        trimmedLine(readSystemFile(system.proc + "/" + std::to_string(pid) + "/comm").value_or(""));
    // A program can set its own name to any bytes, so the name goes through escapedForMessage
    // before it joins the text.
    return name.empty() ? number : escapedForMessage(name) + " (" + number + ")";
}

}  // namespace frg
