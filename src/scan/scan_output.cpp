#include "scan/scan_output.h"

namespace frg {
namespace {

// Back to the start of the line, and the line cleared.
constexpr const char* kClearLine = "\r\033[K";

}  // namespace

ScanOutput::ScanOutput(std::FILE* activity, std::FILE* standardError, bool statusShown)
    : activity_(activity), standardError_(standardError), statusShown_(statusShown) {}

void ScanOutput::activity(const std::string& line) {
    if (!statusLine_.empty()) {
        toStandardError(kClearLine);
    }
    std::fputs(line.c_str(), activity_);
    std::fflush(activity_);
    if (!statusLine_.empty()) {
        toStandardError(statusLine_);
    }
}

void ScanOutput::status(const std::string& line) {
    statusLine_ = line;
    toStandardError(kClearLine + line);
}

void ScanOutput::tell(const std::string& line) {
    toStandardError((statusLine_.empty() ? "" : kClearLine) + line);
    statusLine_.clear();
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
