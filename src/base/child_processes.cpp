#include "base/child_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace frg {
namespace {

// The spawn's attributes and descriptor actions, freed on every way out.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The program's environment without the variables `variables` sets, then those.
std::vector<std::string> environmentWith(const ChildProcesses::Variables& variables) {
    std::vector<std::string> result;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : variables) {
            replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced) {
            result.push_back(entry);
        }
    }
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

}  // namespace

pid_t ChildProcesses::start(const std::string& command, const Variables& variables) {
    SpawnSetup setup;
    sigset_t none;
    sigemptyset(&none);
    // The program blocks the signals it records outside its waits; the child starts with
    // none blocked, and with every signal the program catches back at its default (exec does
    // that for caught ones).
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK);
    for (int fd = 0; fd <= 2; ++fd) {
        posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null",
                                         fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    std::vector<std::string> environment = environmentWith(variables);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string shell = interpreter_;
    std::string dashC = "-c";
    std::string text = command;
    char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};

    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, shell.c_str(), &setup.actions, &setup.attributes, argv, envp.data());
    if (error != 0) {
        return -error;
    }
    children_.push_back(pid);
    return pid;
}

std::vector<ChildProcesses::Ended> ChildProcesses::reap() {
    std::vector<Ended> ended;
    for (auto it = children_.begin(); it != children_.end();) {
        int status = 0;
        const pid_t done = waitpid(*it, &status, WNOHANG);
        if (done == *it) {
            ended.push_back({done, status});
            it = children_.erase(it);
        } else if (done < 0 && errno == ECHILD) {
            // Reaped elsewhere (SIGCHLD ignored): nothing more to learn of it.
            it = children_.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

}  // namespace frg
