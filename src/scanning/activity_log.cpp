/*
 * Opens the scan's log file, or leaves standard output in use when no path is given.
 */
#include "scanning/activity_log.h"

#include <cerrno>
#include <cstring>

namespace frg {

bool ActivityLog::open(const std::string& path, Charset charset, const LineSink& standardError) {
    if (path.empty()) {
        return true;
    }
    file_.reset(std::fopen(path.c_str(), "ae"));
    if (!file_) {
        standardError("frg9600: " + escapedForMessage(path, charset) + ": " + std::strerror(errno) +
                      "\n");
        return false;
    }
    // Set only after the open succeeds, so name and stream change together.
    name_ = path;
    return true;
}

}  // namespace frg
