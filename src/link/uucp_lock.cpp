#include "link/uucp_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/failure.h"
#include "base/message_text.h"
#include "base/signals.h"

namespace frg {
namespace {

bool writeWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes `path` anew (O_EXCL), readable by every program whatever the umask, holding `text`.
// Answers 0, or the errno of the step that failed; a file not written whole is removed.
int writeNew(const std::string& path, const std::string& text) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    fchmod(fd, 0644);
    const int error = writeWhole(fd, text) ? 0 : errno;
    close(fd);
    if (error != 0) {
        unlink(path.c_str());
    }
    return error;
}

// Makes `file` hold `text` in one step: the text is written to a file of this process's own
// beside it, which is then linked to `file`, so that no program ever reads `file` empty or cut
// short, and a kill at any point leaves either no `file` or a whole one. Answers 0, or the
// errno of the step that failed (EEXIST: `file` is there). Where the folder takes no hard
// links, or no file of this process's own, `file` is made and written in place.
int createWhole(const std::string& directory, const std::string& file, const std::string& text) {
    const std::string own = directory + "/LTMP." + std::to_string(getpid());
    // One left by an earlier process of this pid is no one's.
    unlink(own.c_str());
    if (writeNew(own, text) != 0) {
        return writeNew(file, text);
    }
    const int error = link(own.c_str(), file.c_str()) == 0 ? 0 : errno;
    unlink(own.c_str());
    if (error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == EXDEV ||
        error == EMLINK) {
        return writeNew(file, text);
    }
    return error;
}

}  // namespace

UucpLock::UucpLock(const std::string& directory, const std::string& path,
                   const SystemPaths& system) {
    file_ = directory + "/" + lockFileName(path);
    // A second try after a stale file has been removed, or after a file seen in the way had
    // gone by the time it was read.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int error = createWhole(directory, file_, lockFileText(getpid()));
        if (error == 0) {
            held_ = true;
            setFileToRemoveOnCrash(file_);
            return;
        }
        // No lock file can have a name that long, so no other program holds one.
        LockHolder holder = error == ENAMETOOLONG ? LockHolder{} : lockHolderOf(file_);
        // A file with this program's pid was left by an earlier process of the same number.
        if (holder.state == LockHolder::State::Live && holder.pid == getpid()) {
            holder.state = LockHolder::State::Stale;
        }
        switch (holder.state) {
            case LockHolder::State::Live:
                throw Failure(message::kDeviceInUse, "", path, 0,
                              "in use by " + processDescription(system, holder.pid) + ", " +
                                  escapedForMessage(file_));
            case LockHolder::State::Unknown:
                throw Failure(
                    message::kDeviceInUse, "", path, 0,
                    "in use: " + escapedForMessage(file_) + " holds no pid that can be read");
            case LockHolder::State::Stale:
                if (attempt > 0) {
                    break;
                }
                if (unlink(file_.c_str()) != 0) {
                    unheld_ = "stale " + escapedForMessage(file_) +
                              " cannot be removed: " + std::strerror(errno);
                    return;
                }
                continue;
            case LockHolder::State::None:
                if (error == EEXIST && attempt == 0) {
                    continue;
                }
                unheld_ =
                    "no lock file in " + escapedForMessage(directory) + ": " + std::strerror(error);
                return;
        }
    }
    // Twice in the way, twice gone or stale by the time it was read.
    unheld_ = "no lock file in " + escapedForMessage(directory) + ": " + escapedForMessage(file_) +
              " keeps changing";
}

UucpLock::~UucpLock() {
    // Only while it is still this program's: a file another program took over stays.
    if (held_) {
        setFileToRemoveOnCrash("");
    }
    if (held_ && lockHolderOf(file_).pid == getpid()) {
        unlink(file_.c_str());
    }
}

}  // namespace frg
