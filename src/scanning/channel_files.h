// The files of channel-list lines a scan reads at its start and adds to as it goes: the
// lockouts (--lockouts: `l` adds the channel) and a search's finds (--store).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/message_text.h"
#include "scanning/scan_record.h"
#include "scanning/scanner.h"
#include "tuning/channel_list.h"

namespace frg {

// The frequencies a file of channel-list lines names (tuning/channel_list.h, plain or CHIRP
// CSV), whatever their modes and names. A missing file, or one without a channel, names none.
struct ChannelFile {
    std::set<std::int64_t> frequencies;
    // Its bad lines and warnings, "line 3: ..." each (ChannelList::report), or why it cannot be
    // read.
    std::vector<std::string> messages;
    bool failed = false;  // an error: the scan does not start
};
ChannelFile readChannelFile(const std::string& path, FrequencyRange range,
                            const std::vector<std::string>& modeWords, Charset charset);

// Feeds the file at `path` to `reader` in pieces, never whole, until its end or the reader's
// bounds (ChannelListReader::full), whatever the file holds: 0, or the errno of the open or of a
// read that failed.
int feedChannelList(const std::string& path, ChannelListReader& reader);

// A channel as a line of a channel list, line end included: "145.5125 fm-narrow Calling\n",
// with " # " and `comment` before the line end where given. A name's control bytes and '#'
// become spaces and a first word "skip" or "priority" is capitalised (keywordSafeName), so that
// the line reads back as the channel.
std::string channelListLine(const ScanChannel& channel, const std::string& comment = "");

// Adds `line` at the end of the file at `path`, created (mode 0666 less the umask) where it is
// missing, on a line of its own even where the file's last line has no line end: "" or the
// system's reason.
std::string appendLine(const std::string& path, const std::string& line);

using FileTell = std::function<void(const std::string& line)>;

// Adds each channel locked out with `l` to the lockout file at `path` (`known`: the
// frequencies it names already, which are not added again). A line that cannot be added is
// told, and the scan goes on.
class LockoutFile final : public ScanObserver {
  public:
    LockoutFile(std::string path, std::set<std::int64_t> known, FileTell tell, Charset charset);
    void lockedOut(const ScanChannel& channel) override;

  private:
    std::string path_;
    std::set<std::int64_t> known_;
    FileTell tell_;
    Charset charset_;
};

// Adds each frequency of a search whose squelch opened to the file at `path`, once: never one
// it names already (`known`), across runs. Each line tells when it was first heard
// ("145.5125 fm-narrow # first heard 2026-12-21T03:04:05+01:00").
class StoreFile final : public ScanObserver {
  public:
    StoreFile(std::string path, std::set<std::int64_t> known, Timestamp timestamp, FileTell tell,
              Charset charset);
    void opened(const ScanChannel& channel, Clock::TimePoint at) override;

  private:
    std::string path_;
    std::set<std::int64_t> known_;
    Timestamp timestamp_;
    FileTell tell_;
    Charset charset_;
};

// Locks out, from the start, every channel of the plan whose frequency is one of
// `frequencies`; the priority channel too (it is then none). Answers whether the priority
// channel was.
bool lockOutFrequencies(ScanPlan& plan, const std::set<std::int64_t>& frequencies);

// The priority channel of a scan: the plan's first channel on the frequency of `given`
// (--priority with its --priority-mode), in its mode and with its name, else `given` as it is;
// without `given`, the channel of the plan marked "priority" in its list; else none.
std::optional<ScanChannel> priorityChannelOf(const ScanPlan& plan,
                                             const std::optional<ScanChannel>& given);

}  // namespace frg
