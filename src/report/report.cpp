/*
 * Reads scan logs, works out the occupancy and writes it as a report to `out` and to whichever
 * files the options name. runReport first settles the time window and refuses an output that is
 * one of the logs, then joins the logs, computes one Occupancy and passes it to each writer.
 * Misuse is answered with 2 before an output file is opened; a failed read or write gives 1.
 * Failure causes travel through errno, so several steps save it before another call can change it.
 */
#include "report/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "base/message_text.h"
#include "cli/mode_words.h"
#include "cli/option_messages.h"
#include "occupancy/heard_lists.h"
#include "occupancy/occupancy_svg.h"
#include "occupancy/report_text.h"
#include "occupancy/scan_log.h"

namespace frg {
namespace {

// A file read or written by the report; closed by its destructor if not before.
class File {
  public:
    // file_ is declared before error_, so fopen runs first and its errno is caught. openError
    // means something only when get() is null.
    File(const char* path, const char* how) : file_(std::fopen(path, how)), error_(errno) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    std::FILE* get() const { return file_; }
    int openError() const { return error_; }
    // Closes it: false, with errno, when what was written did not all reach the file.
    bool close() {
        // Call it only on a file that opened, and once. Clearing file_ keeps the destructor from
        // closing it again.
        std::FILE* file = file_;
        file_ = nullptr;
        const bool written = std::ferror(file) == 0;
        // Saved because fclose may change errno. fclose also flushes, so it can be the first call
        // to fail even when the writes before it seemed to work.
        const int error = errno;
        const bool closed = std::fclose(file) == 0;
        if (!written) {
            errno = error != 0 ? error : EIO;
        }
        return written && closed;
    }

  private:
    std::FILE* file_;
    int error_;
};

// An error of zero is told as EIO, so that a failure is never reported with the text for success.
std::string reason(int error) {
    return std::strerror(error != 0 ? error : EIO);
}

// All of `in`; nothing, with errno, when reading fails.
std::optional<std::string> readAll(std::FILE* in) {
    std::string text;
    char buffer[65536];
    errno = 0;
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
        text.append(buffer, n);
        // A short count means either the end or an error, and only ferror tells them apart. Input
        // of exactly 65536 bytes takes a second read, which returns 0.
        if (n < sizeof buffer) {
            if (std::ferror(in) != 0) {
                return std::nullopt;
            }
            return text;
        }
    }
}

// Every log read and appended in order; nothing after telling on `err` which one failed.
std::optional<ScanLog> readLogs(const std::vector<std::string>& paths, std::FILE* in,
                                std::FILE* err) {
    // With no paths given, the log is read from `in`, just as for "-".
    const std::vector<std::string> named = paths.empty() ? std::vector<std::string>{"-"} : paths;
    ScanLog log;
    for (const std::string& path : named) {
        std::optional<std::string> text;
        int error = 0;
        if (path == "-") {
            text = readAll(in);
            error = errno;
        } else {
            File file(path.c_str(), "r");
            if (file.get() != nullptr) {
                text = readAll(file.get());
            }
            // Taken while `file` is still open, as the fclose in its destructor could replace the
            // errno of a failed read.
            error = file.get() == nullptr ? file.openError() : errno;
        }
        if (!text) {
            std::fprintf(err, "frg9600: %s: %s\n",
                         path == "-" ? "standard input" : escapedForMessage(path).c_str(),
                         reason(error).c_str());
            return std::nullopt;
        }
        // Each log gets its own reader, so a run left open at the end of one file does not run on
        // into the next.
        appendScanLog(log, readScanLog(*text, path == "-" ? "standard input" : path));
    }
    return log;
}

// Whether `output` is the same file as one of the logs (which writing it would destroy).
bool isALog(const std::string& output, const std::vector<std::string>& logs) {
    // Compares device and inode instead of the paths, so a link or another spelling of a log's
    // path is recognised too. An output that does not exist yet cannot be a log, and "-" names no
    // file to compare.
    struct stat o {};
    if (output.empty() || stat(output.c_str(), &o) != 0) {
        return false;
    }
    for (const std::string& log : logs) {
        struct stat l {};
        if (log != "-" && stat(log.c_str(), &l) == 0 && l.st_dev == o.st_dev &&
            l.st_ino == o.st_ino) {
            return true;
        }
    }
    return false;
}

int misuseStatus(std::FILE* err, const std::string& line) {
    std::fputs(misuse(line).error.c_str(), err);
    return 2;
}

// Writes `path` through `write`, which is handed the file's put; false after telling on `err`.
bool writeFile(const std::string& path,
               const std::function<void(const std::function<void(const std::string&)>&)>& write,
               std::FILE* err) {
    // Opening with "w" empties an existing file at once, so the check against the logs has to come
    // earlier.
    File file(path.c_str(), "w");
    if (file.get() == nullptr) {
        std::fprintf(err, "frg9600: %s: %s\n", escapedForMessage(path).c_str(),
                     reason(file.openError()).c_str());
        return false;
    }
    // The result of fwrite is not looked at here: a failure sets the stream's error flag, which
    // close() reads. `put` refers to the local `file`, so `write` must not keep it.
    write([&](const std::string& text) { std::fwrite(text.data(), 1, text.size(), file.get()); });
    if (!file.close()) {
        std::fprintf(err, "frg9600: %s: %s\n", escapedForMessage(path).c_str(),
                     reason(errno).c_str());
        return false;
    }
    return true;
}

bool writeText(const std::string& path, const std::string& text, std::FILE* err) {
    return writeFile(
        path, [&](const auto& put) { put(text); }, err);
}

std::vector<std::string> receiverModeWords() {
    std::vector<std::string> words;
    for (const ModeFacts& facts : kModes) {
        words.push_back(wordOfMode(facts));
    }
    return words;
}

// The notes go to `err` before the file is written, so they are told even if writing it fails.
bool writeHeard(const std::string& option, const std::string& path, const HeardList& list,
                std::FILE* err) {
    for (const std::string& note : list.notes) {
        std::fprintf(err, "frg9600: %s: %s\n", option.c_str(), note.c_str());
    }
    return writeText(path, list.text, err);
}

void tellUnreadable(const ScanLog& log, std::FILE* err) {
    if (log.unreadable == 1) {
        std::fprintf(err, "frg9600: 1 line could not be read and was skipped (%s)\n",
                     escapedForMessage(log.firstUnreadable).c_str());
    } else if (log.unreadable > 1) {
        std::fprintf(err, "frg9600: %zu lines could not be read and were skipped (the first: %s)\n",
                     log.unreadable, escapedForMessage(log.firstUnreadable).c_str());
    }
}

// The files asked for: false after a failure told on `err`.
bool writeFiles(const ReportOptions& options, const Occupancy& o, std::FILE* err) {
    // Each call stands to the left of `&& written`, so one file's failure does not keep the others
    // from being written; the other way round, `&&` would skip them.
    bool written = true;
    if (!options.svgPath.empty()) {
        written = writeText(options.svgPath, occupancySvg(o), err) && written;
    }
    if (!options.rtlPowerPath.empty()) {
        written = writeFile(
                      options.rtlPowerPath, [&](const auto& put) { writeRtlPower(o, put); }, err) &&
                  written;
    }
    if (!options.listPath.empty()) {
        written =
            writeHeard("--list", options.listPath, heardChannelList(o, receiverModeWords()), err) &&
            written;
    }
    if (!options.chirpPath.empty()) {
        written = writeHeard("--chirp", options.chirpPath, heardChirpCsv(o), err) && written;
    }
    return written;
}

}  // namespace

// With an offset, the instant is the civil time less that offset: 12:00 at +02:00 is 7200 s
// earlier, 10:00 UTC. Without one, the time is taken in the local time zone. Nothing is returned
// when mktime fails.
std::optional<std::int64_t> instantOf(const NamedTime& when) {
    if (when.offsetSeconds) {
        return epochMsOfCivil(when.civil) - *when.offsetSeconds * std::int64_t{1000};
    }
    std::tm local{};
    // A tm counts years from 1900 and months from 0.
    local.tm_year = when.civil.year - 1900;
    local.tm_mon = when.civil.month - 1;
    local.tm_mday = when.civil.day;
    local.tm_hour = when.civil.hour;
    local.tm_min = when.civil.minute;
    local.tm_sec = when.civil.second;
    // Lets mktime work out whether summer time applies on that date.
    local.tm_isdst = -1;
    // -1 is also a valid result, one second before the epoch, so only errno, cleared here, shows a
    // failure.
    errno = 0;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) && errno != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds) * 1000;
}

int runReport(const ReportOptions& options, std::FILE* in, std::FILE* out, std::FILE* err,
              bool outIsTerminal) {
    Window window;
    // Each option is paired with the window bound it sets; a bound whose option is absent stays
    // empty.
    for (const auto& [when, into, name] :
         {std::tuple{&options.since, &window.sinceMs, "--since"},
          std::tuple{&options.until, &window.untilMs, "--until"}}) {
        if (*when) {
            *into = instantOf(**when);
            if (!*into) {
                return misuseStatus(err,
                                    std::string(name) + ": the local time zone has no such time");
            }
        }
    }
    // Equal bounds are refused too, as the window between them would be empty.
    if (window.sinceMs && window.untilMs && *window.untilMs <= *window.sinceMs) {
        return misuseStatus(err, "'--until' is not after '--since'");
    }
    // Done before any output is opened. An option that was not given has an empty path, which
    // isALog answers with false.
    for (const auto& [option, path] :
         {std::pair{"--svg", &options.svgPath}, std::pair{"--rtl-power", &options.rtlPowerPath},
          std::pair{"--list", &options.listPath}, std::pair{"--chirp", &options.chirpPath}}) {
        if (isALog(*path, options.logs)) {
            return misuseStatus(err, std::string(option) + " " + quoted(*path) +
                                         " is one of the logs; writing it would lose the log");
        }
    }
    const std::optional<ScanLog> log = readLogs(options.logs, in, err);
    if (!log) {
        return 1;
    }
    tellUnreadable(*log, err);
    const Occupancy o = occupancyOf(*log, window);
    // Needs the occupancy, since the window may leave out the searches a log does hold. It still
    // comes before writeFiles, so a refused command leaves no output behind.
    if (!options.rtlPowerPath.empty() && o.searches.empty()) {
        return misuseStatus(
            err, o.listRuns > 0
                     ? "'--rtl-power' takes the log of a search; these runs "
                       "scanned channel lists"
                     : "'--rtl-power' takes the log of a search; none is recorded" +
                           std::string(window.sinceMs || window.untilMs ? " in the time asked for"
                                                                        : ""));
    }
    // A file that could not be written does not stop the report; it only makes the exit status 1.
    bool written = writeFiles(options, o, err);
    // The Terminal format gives text on a terminal and TSV elsewhere, such as into a pipe.
    const bool text = options.format == ReportFormat::Text ||
                      (options.format == ReportFormat::Terminal && outIsTerminal);
    // The TSV has just its headers in this case, so the note goes to `err`; the text report says
    // it itself.
    if (!text && o.channels.empty()) {
        std::fputs("frg9600: nothing heard\n", err);
    }
    const std::string report = text ? reportText(o) : reportTsv(o);
    errno = 0;
    // The flush is part of the check because a short report may sit wholly in the buffer until
    // then.
    if (std::fwrite(report.data(), 1, report.size(), out) != report.size() ||
        std::fflush(out) != 0 || std::ferror(out) != 0) {
        std::fprintf(err, "frg9600: write error: %s\n", reason(errno).c_str());
        written = false;
    }
    return written ? 0 : 1;
}

// Anything but a run is answered before a log is read. The terminal test applies to standard
// output, where the report goes.
int runReportProgram(const CommandLine& commandLine) {
    const ReportArguments parsed = parseReportArguments(commandLine);
    if (parsed.arguments.action != Action::Run) {
        return answerWithoutRunning(parsed.arguments, stdout, stderr);
    }
    return runReport(parsed.report, stdin, stdout, stderr, isatty(STDOUT_FILENO) != 0);
}

}  // namespace frg
