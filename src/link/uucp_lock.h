#pragma once

#include <string>

#include "link/port_use.h"

namespace frg {

// A UUCP lock file, the convention minicom and the older serial programs keep to: the file
// `LCK..name` (see lockFileName) in the lock directory, holding this program's pid in the HDB
// format. It is written whole as LTMP.pid beside it and hard-linked into place, so that of two
// programs only one gets it and none reads it empty or cut short. Removed when the lock is
// destroyed, or by a crash signal (setFileToRemoveOnCrash); a file left by a program that was
// killed is stale and taken over by the next.
class UucpLock {
  public:
    // Takes the lock file of the device at `path` in `directory`. Throws Failure "Device in
    // use" (with the device's path and who has it) when another living program holds it, or
    // when a file there cannot be read or holds no pid. Where the directory does not take the
    // file (not writable, missing, read-only), another program's lock is honoured all the
    // same, and the lock answered holds no file (see unheld()).
    UucpLock(const std::string& directory, const std::string& path, const SystemPaths& system);
    ~UucpLock();
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Empty while the lock holds its file; else why it holds none, for example
    // "no lock file in /run/lock: Permission denied".
    const std::string& unheld() const { return unheld_; }
    // The lock file's path.
    const std::string& file() const { return file_; }

  private:
    std::string file_;
    std::string unheld_;
    bool held_ = false;
};

}  // namespace frg
