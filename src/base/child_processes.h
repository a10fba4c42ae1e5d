// Commands the program starts and never waits for (the scan's hooks).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace frg {

// Owns the children it started: each runs `/bin/sh -c COMMAND` with the command as the user
// wrote it, its standard input, output and error on /dev/null, no other descriptor of the
// program's (whether close-on-exec or not), no signal blocked, in the program's environment
// with the given variables added (replacing any of the same names). The program never waits
// for one; reap() collects those that have ended, without blocking. The destructor leaves
// those still running alone: they are the user's, and outlive the program.
class ChildProcesses {
  public:
    using Variables = std::vector<std::pair<std::string, std::string>>;

    ChildProcesses() = default;
    // Runs `interpreter -c COMMAND` instead of the shell: for a test, with a program that leaves
    // what it was started with (its signal mask) as it found it, as a shell does not.
    explicit ChildProcesses(std::string interpreter) : interpreter_(std::move(interpreter)) {}
    ~ChildProcesses() = default;
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // The child's process id, or the system's error (errno) as a negative number.
    pid_t start(const std::string& command, const Variables& variables);

    struct Ended {
        pid_t pid;
        int status;  // as waitpid gives it
    };
    // The children that have ended since the last call, reaped.
    std::vector<Ended> reap();
    // Started and not reaped yet.
    std::size_t running() const { return children_.size(); }

  private:
    std::string interpreter_ = "/bin/sh";
    std::vector<pid_t> children_;
};

}  // namespace frg
