#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "link/port_use.h"
#include "link/termios_device.h"

namespace frg::testing {

// A made-up /dev, /sys, /proc and lock directory in a temporary directory of its own, removed
// with it: what the program learns about ports comes from here, never from the machine's own.
// Starts with the folders alone: no console, no lock files, no locks.
class MadeUpSystem {
  public:
    MadeUpSystem();
    ~MadeUpSystem();
    MadeUpSystem(const MadeUpSystem&) = delete;
    MadeUpSystem& operator=(const MadeUpSystem&) = delete;

    const SystemPaths& paths() const { return paths_; }
    // Opening checks against this system, telling nothing.
    OpenChecks checks() const { return OpenChecks{paths_, {}}; }
    // The real path of `path`, a path under the root such as "sys/class/tty/console/active".
    std::string at(const std::string& path) const { return root_ + "/" + path; }

    // Writes a file (and the folders it needs).
    void write(const std::string& path, const std::string& text, mode_t mode = 0644) const;
    // Makes `path` a symbolic link to `target`, which is taken as it is.
    void link(const std::string& path, const std::string& target) const;
    void makeFolder(const std::string& path) const;

  private:
    std::string root_;
    SystemPaths paths_;
};

// Another program that holds a port (minicom, picocom): a process of its own that lives until
// the end of the test, so that its pid stays alive for lock files and /proc/locks.
struct LivingProcess {
    pid_t pid = fork();
    LivingProcess() {
        if (pid == 0) {
            pause();
            _exit(0);
        }
    }
    ~LivingProcess() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    LivingProcess(const LivingProcess&) = delete;
    LivingProcess& operator=(const LivingProcess&) = delete;
};

}  // namespace frg::testing
