#include "scan/scan_output.h"

#include <cerrno>
#include <cstddef>

#include "base/signals.h"

namespace frg {
namespace {

// Back to the start of the line, and the line cleared.
constexpr const char* kClearLine = "\r\033[K";

// `line` cut to at most `width` characters, counted as UTF-8 sequences (the line holds no
// control characters: what it repeats of a list comes escaped), never within one.
std::string cutTo(const std::string& line, int width) {
    int characters = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80;
        if (!continuation && characters++ == width) {
            return line.substr(0, i);
        }
    }
    return line;
}

}  // namespace

ScanOutput::ScanOutput(std::FILE* activity, std::FILE* standardError, bool statusShown,
                       std::string activityName, Columns columns)
    : activity_(activity),
      activityName_(std::move(activityName)),
      standardError_(standardError),
      statusShown_(statusShown),
      columns_(std::move(columns)) {}

void ScanOutput::activity(const std::string& line) {
    if (!statusLine_.empty()) {
        toStandardError(kClearLine);
    }
    errno = 0;
    if (std::fputs(line.c_str(), activity_) == EOF || std::fflush(activity_) != 0) {
        const int error = errno != 0 ? errno : EIO;
        // The write's own failure is reported, not taken for a stop request.
        if (error == EPIPE) {
            dropBrokenPipe();
        }
        throw ActivityNotWritten(message::kDeviceIoError, "write", activityName_, error);
    }
    if (!statusLine_.empty()) {
        toStandardError(statusLine_);
    }
}

void ScanOutput::status(const std::string& line) {
    const int columns = columns_ ? columns_() : 0;
    statusLine_ = columns > 0 ? cutTo(line, columns - 1) : line;
    toStandardError(kClearLine + statusLine_);
}

void ScanOutput::tell(const std::string& line) {
    toStandardError((statusLine_.empty() ? "" : kClearLine) + line);
    statusLine_.clear();
}

void ScanOutput::note(const std::string& line) {
    toStandardError((statusLine_.empty() ? "" : kClearLine) + line + statusLine_);
}

void ScanOutput::clearStatusLine() {
    if (statusShown_) {
        toStandardError(kClearLine);
    }
}

LineSink ScanOutput::activitySink() {
    return [this](const std::string& line) { activity(line); };
}

LineSink ScanOutput::statusSink() {
    if (!statusShown_) {
        return {};
    }
    return [this](const std::string& line) { status(line); };
}

void ScanOutput::toStandardError(const std::string& text) {
    std::fputs(text.c_str(), standardError_);
    std::fflush(standardError_);
}

}  // namespace frg
