/*
 * Turns the scan options into a plan in three steps that must run in order. scanChannelsOf reads
 * the list or checks the search, scanPlanOf makes the plan from the result, and addScanExtras adds
 * the priority channel and the lockouts to that plan. Bad input is told through a line sink and
 * comes back as status 2, which the caller must check before going on.
 */
#include "scanning/scan_plan.h"

#include <cstring>
#include <string_view>

#include "base/message_text.h"
#include "cli/mode_words.h"
#include "scanning/channel_files.h"
#include "scanning/log_records.h"

namespace frg {
namespace {

ScanChannels searchOf(FrequencyRange range, const ScanOptions& scan, Charset charset,
                      const LineSink& standardError) {
    ScanChannels result;
    // Checked before the band because scanPlanOf dereferences modeOfWord for the search's mode
    // without a test.
    if (!modeOfWord(scan.mode)) {
        standardError("frg9600: --mode " + escapedForMessage(scan.mode, charset) +
                      ": unknown mode (" + modeWords() + ")\n");
        result.status = 2;
        return result;
    }
    CheckedSearch checked =
        checkSearch(range, scan.searchFrom, scan.searchTo, scan.searchStep, scan.mode);
    if (!checked.error.empty()) {
        standardError("frg9600: " + checked.error + "\n");
        result.status = 2;
        return result;
    }
    result.search = checked.search;
    return result;
}

}  // namespace

ScanChannels scanChannelsOf(FrequencyRange range, const ScanOptions& scan, Charset charset,
                            const LineSink& standardError) {
    if (scan.search) {
        return searchOf(range, scan, charset, standardError);
    }
    ScanChannels result;
    const std::string listName = escapedForMessage(scan.listPath, charset);
    ChannelListReader reader(range, modeWordList(), charset);
    // A failed open or read ends here, before finish, so that a partly read file is never taken
    // for a list.
    if (const int error = feedChannelList(scan.listPath, reader); error != 0) {
        standardError("frg9600: " + listName + ": " + std::strerror(error) + "\n");
        result.status = 2;
        return result;
    }
    const ChannelList list = reader.finish();
    for (const std::string& line : list.report()) {
        standardError("frg9600: " + listName + ": " + line + "\n");
    }
    // Warnings have been told by now but don't stop the scan; only errors do.
    if (list.hasErrors) {
        result.status = 2;
        return result;
    }
    result.list = std::move(list.channels);
    return result;
}

ScanPlan scanPlanOf(FrequencyRange range, const ScanOptions& scan, const ScanChannels& channels) {
    ScanPlan plan;
    plan.range = range;
    plan.squelch = scan.squelchLine != SquelchLine::None;
    plan.timing.settle = scan.settle;
    plan.timing.resume = scan.resume;
    plan.timing.dwell = scan.dwell;
    plan.passes = scan.passes;
    if (channels.search) {
        const Search search = *channels.search;
        const ReceiverMode mode = *modeOfWord(search.mode);
        plan.channelCount = search.size();
        // The search and mode are captured by value and each channel is computed from its index
        // when asked for, so a wide band needs no stored list.
        plan.channelAt = [search, mode](std::size_t i) { return ScanChannel{search[i], mode}; };
    } else {
        plan.channelCount = channels.list.size();
        // Captured by reference: the list must stay alive and unchanged while the plan is used.
        // The dereference below relies on every mode word in it being one modeOfWord knows.
        plan.channelAt = [&channels](std::size_t i) {
            const Channel& c = channels.list[i];
            return ScanChannel{c, *modeOfWord(c.mode)};
        };
        // One entry per channel in list order, so index i here matches channelAt(i). For a search
        // lockedOut is left empty.
        for (const Channel& c : channels.list) {
            plan.lockedOut.push_back(c.lockedOut);
        }
    }
    return plan;
}

ScanFiles addScanExtras(ScanPlan& plan, FrequencyRange range, const ScanOptions& scan,
                        Charset charset, const LineSink& errors) {
    const ScanExtras& extras = scan.extras;
    ScanFiles files;
    std::optional<ScanChannel> given;
    if (extras.priorityHz) {
        const std::string word = extras.priorityMode.value_or("fm-narrow");
        // The mode word must be known by this point, as the result of modeOfWord is dereferenced
        // untested.
        given = ScanChannel{Channel{*extras.priorityHz, word, false, "", 0}, *modeOfWord(word)};
    }
    // Chosen before the lockouts are applied, so that lockOutFrequencies can take the priority
    // channel away again.
    plan.priority = priorityChannelOf(plan, given);
    plan.priorityInterval = extras.priorityInterval;
    // A failure only sets the status, so both files are read and the messages of both are told
    // before the return below. An empty path leaves its set empty.
    const auto read = [&](const std::string& path, std::set<std::int64_t>& into) {
        if (path.empty()) {
            return;
        }
        ChannelFile file = readChannelFile(path, range, modeWordList(), charset);
        for (const std::string& line : file.messages) {
            errors("frg9600: " + escapedForMessage(path, charset) + ": " + line + "\n");
        }
        if (file.failed) {
            files.status = 2;
        }
        into = std::move(file.frequencies);
    };
    read(extras.lockoutsPath, files.lockouts);
    read(extras.storePath, files.stored);
    if (files.status != 0) {
        return files;
    }
    // A copy, since lockOutFrequencies leaves plan.priority empty when it locks that channel out
    // and the message still needs its frequency.
    const std::optional<ScanChannel> priority = plan.priority;
    if (lockOutFrequencies(plan, files.lockouts)) {
        errors("frg9600: the priority channel " + fourDecimals(priority->channel.hz) +
               " MHz is locked out by " + escapedForMessage(extras.lockoutsPath, charset) +
               ": the scan has none\n");
    }
    return files;
}

}  // namespace frg
