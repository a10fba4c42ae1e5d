/*
 * Reads channel files into sets of frequencies and appends channels to such files while a scan
 * runs. LockoutFile and StoreFile start from a set of known frequencies and add a line only for
 * one not in it, built by channelListLine and written by appendLine. The last two functions work
 * on a scan plan: one applies lock-outs to it, the other finds its priority channel.
 */
#include "scanning/channel_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "scanning/log_records.h"

namespace frg {
namespace {

// Writes all of `text` to `fd`: "" or the system's reason.
std::string writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes sets no errno, so it is told as EIO instead of being tried for ever.
        if (n <= 0) {
            return std::strerror(n < 0 ? errno : EIO);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return "";
}

}  // namespace

// Returns 0 or the errno of the failed open or read. It stops once the reader is full, so an
// endless input does not hold it.
int feedChannelList(const std::string& path, ChannelListReader& reader) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return errno;
    }
    char piece[65536];
    int error = 0;
    while (!reader.full()) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        reader.read(std::string_view(piece, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return error;
}

ChannelFile readChannelFile(const std::string& path, FrequencyRange range,
                            const std::vector<std::string>& modeWords, Charset charset) {
    ChannelFile result;
    // Within the list's bounds, as the scan's own list.
    ChannelListReader reader(range, modeWords, charset, EmptyList::Allowed);
    const int error = feedChannelList(path, reader);
    // A missing file is no error: appendLine creates it when the first channel is added.
    if (error == ENOENT) {
        return result;
    }
    if (error != 0) {
        result.messages.push_back(std::strerror(error));
        result.failed = true;
        return result;
    }
    const ChannelList list = reader.finish();
    result.messages = list.report();
    result.failed = list.hasErrors;
    for (const Channel& channel : list.channels) {
        result.frequencies.insert(channel.hz);
    }
    return result;
}

std::string channelListLine(const ScanChannel& channel, const std::string& comment) {
    std::string name = channel.channel.name;
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A line end in the name would break the record and "#" starts the comment, so each such
        // byte becomes one space: "Tower#1" gives "Tower 1". Bytes from 0x80 up stay, which keeps
        // UTF-8 names whole.
        if (byte < 0x20 || byte == 0x7F || c == '#') {
            c = ' ';
        }
    }
    std::string line = fourDecimals(channel.channel.hz) + " " + channel.channel.mode;
    name = keywordSafeName(std::move(name));
    if (name.find_first_not_of(' ') != std::string::npos) {
        line += ' ';
        line += name;
    }
    if (!comment.empty()) {
        line += " # ";
        line += comment;
    }
    return line + "\n";
}

std::string appendLine(const std::string& path, const std::string& line) {
    // Read access is for the pread of the last byte; O_APPEND puts the write at the end whatever
    // the file position.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        return std::strerror(errno);
    }
    std::string text;
    struct stat facts {};
    // Stays a line end for an empty file or a failed read, so no blank line is added. If the file
    // ends in "AM" without a line end, one is written first and the new channel starts its own
    // line.
    char last = '\n';
    if (::fstat(fd, &facts) == 0 && facts.st_size > 0 &&
        ::pread(fd, &last, 1, facts.st_size - 1) == 1 && last != '\n') {
        text += '\n';
    }
    text += line;
    std::string error = writeAll(fd, text);
    if (::close(fd) != 0 && error.empty()) {
        error = std::strerror(errno);
    }
    return error;
}

LockoutFile::LockoutFile(std::string path, std::set<std::int64_t> known, FileTell tell,
                         Charset charset)
    : path_(std::move(path)), known_(std::move(known)), tell_(std::move(tell)), charset_(charset) {}

void LockoutFile::lockedOut(const ScanChannel& channel) {
    // The frequency becomes known before the write, so a failed append is told once and not tried
    // again at the next lock-out.
    if (!known_.insert(channel.channel.hz).second) {
        return;
    }
    if (const std::string error = appendLine(path_, channelListLine(channel)); !error.empty()) {
        tell_("frg9600: " + escapedForMessage(path_, charset_) + ": " +
              fourDecimals(channel.channel.hz) + " not added: " + error + "\n");
    }
}

StoreFile::StoreFile(std::string path, std::set<std::int64_t> known, Timestamp timestamp,
                     FileTell tell, Charset charset)
    : path_(std::move(path)),
      known_(std::move(known)),
      timestamp_(std::move(timestamp)),
      tell_(std::move(tell)),
      charset_(charset) {}

void StoreFile::opened(const ScanChannel& channel, Clock::TimePoint at) {
    // Later openings of the same frequency stop here, so only the first one's time is written.
    if (!known_.insert(channel.channel.hz).second) {
        return;
    }
    const std::string line = channelListLine(channel, "first heard " + timestamp_(at));
    if (const std::string error = appendLine(path_, line); !error.empty()) {
        tell_("frg9600: " + escapedForMessage(path_, charset_) + ": " +
              fourDecimals(channel.channel.hz) + " not added: " + error + "\n");
    }
}

// Returns true only when the plan's priority channel was among the frequencies and was taken out;
// marking other channels alone returns false. Marks already in the plan are kept.
bool lockOutFrequencies(ScanPlan& plan, const std::set<std::int64_t>& frequencies) {
    if (frequencies.empty()) {
        return false;
    }
    plan.lockedOut.resize(plan.channelCount, false);
    for (std::size_t i = 0; i < plan.channelCount; ++i) {
        if (frequencies.count(plan.channelAt(i).channel.hz) != 0) {
            plan.lockedOut[i] = true;
        }
    }
    if (plan.priority && frequencies.count(plan.priority->channel.hz) != 0) {
        plan.priority.reset();
        return true;
    }
    return false;
}

// For a given channel, the plan's own entry on that frequency is preferred, and the given one is
// returned if the plan has none. Without one, the first channel marked priority wins, or nothing.
std::optional<ScanChannel> priorityChannelOf(const ScanPlan& plan,
                                             const std::optional<ScanChannel>& given) {
    for (std::size_t i = 0; i < plan.channelCount; ++i) {
        const ScanChannel channel = plan.channelAt(i);
        if (given ? channel.channel.hz == given->channel.hz : channel.channel.priority) {
            return channel;
        }
    }
    return given;
}

}  // namespace frg
