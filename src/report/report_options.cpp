/*
 * Turns the words of the report command into a ReportArguments. The option reader hands each of
 * the report's own options to takeValue, which checks the value and stores it. Because logs may
 * stand between options, parseReportArguments runs the reader again after each group of logs and
 * gathers everything into one result. Two outputs into one file are looked for last, since their
 * options may have been read in different rounds.
 */
#include "report/report_options.h"

#include "cli/option_messages.h"

namespace frg {
namespace {

// These numbers go into the option table and come back as the answer in takeValue, so a new option
// needs an entry in both.
enum ReportOption : int {
    kSince = kFirstOwnOption,
    kUntil,
    kFormat,
    kSvg,
    kRtlPower,
    kList,
    kChirp,
};

const std::vector<option> kReportOptions =
    optionRows(false, {
                          {"since", required_argument, nullptr, kSince},
                          {"until", required_argument, nullptr, kUntil},
                          {"format", required_argument, nullptr, kFormat},
                          {"svg", required_argument, nullptr, kSvg},
                          {"rtl-power", required_argument, nullptr, kRtlPower},
                          {"list", required_argument, nullptr, kList},
                          {"chirp", required_argument, nullptr, kChirp},
                      });

// Returns "" once the value is stored, else the text of the misuse. An option given twice keeps
// its last value.
std::string takeValue(int answer, std::string_view value, ReportOptions& report) {
    const std::string name = longName(kReportOptions.data(), answer);
    switch (answer) {
        case kSince:
        case kUntil: {
            const std::optional<NamedTime> when = parseNamedTime(value);
            if (!when) {
                return "option " + quoted(name) +
                       " takes a date (2026-12-21) or a date and time (2026-12-21T22:00), not " +
                       quoted(value);
            }
            (answer == kSince ? report.since : report.until) = when;
            return "";
        }
        case kFormat:
            if (value == "text") {
                report.format = ReportFormat::Text;
            } else if (value == "tsv") {
                report.format = ReportFormat::Tsv;
            } else {
                return "option '--format' takes text or tsv, not " + quoted(value);
            }
            return "";
        // The options left are the four that name a file. The choice below ends in chirpPath, so a
        // new option without a case of its own would land there.
        default:
            if (value.empty()) {
                return "option " + quoted(name) + " needs a file";
            }
            if (value == "-") {
                return "option " + quoted(name) +
                       " takes a file, not '-' (standard output has the report)";
            }
            (answer == kSvg        ? report.svgPath
             : answer == kRtlPower ? report.rtlPowerPath
             : answer == kList     ? report.listPath
                                   : report.chirpPath) = value;
            return "";
    }
}

// "" or the misuse line for two outputs into one file.
std::string sameFileTwice(const ReportOptions& report) {
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--svg", &report.svgPath},
        {"--rtl-power", &report.rtlPowerPath},
        {"--list", &report.listPath},
        {"--chirp", &report.chirpPath}};
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            // Empty paths are outputs not asked for and must not count as equal.
            if (!outputs[i].second->empty() && *outputs[i].second == *outputs[j].second) {
                return std::string(outputs[i].first) + " and " + outputs[j].first +
                       " name one file, " + quoted(*outputs[i].second);
            }
        }
    }
    return "";
}

}  // namespace

ReportArguments parseReportArguments(const CommandLine& commandLine) {
    ReportArguments result;
    result.arguments = commandLine.shared;
    OptionReader reader(kReportOptions);
    const auto own = [&](int answer, std::string_view value) {
        return takeValue(answer, value, result.report);
    };
    // The reader stops at the first log; the options after it are read by starting again there.
    std::vector<std::string> words = commandLine.words;
    // With "report a.log --svg x.svg b.log" the first round takes a.log and goes on with "report
    // --svg x.svg b.log"; the second stores x.svg, takes b.log and ends.
    for (;;) {
        if (!reader.read(words, result.arguments, own)) {
            return result;
        }
        const std::vector<std::string>& rest = reader.rest();
        // After "--" every word is a log, whatever it looks like.
        const std::size_t before = words.size() - rest.size();
        // words[0] is the command itself, so "--" stands at index 1 at the earliest. For "report
        // -- -x", before is 2 and words[1] is "--", so -x is a log.
        const bool ended = before >= 2 && words[before - 1] == "--";
        std::size_t i = 0;
        // A lone "-" is shorter than two characters and so counts as a log.
        while (i < rest.size() && (ended || rest[i].size() < 2 || rest[i].front() != '-')) {
            result.report.logs.push_back(rest[i++]);
        }
        if (i == rest.size()) {
            break;
        }
        // The command's word goes in front again, so that each round's words have the same shape.
        std::vector<std::string> next{words.front()};
        next.insert(next.end(), rest.begin() + static_cast<std::ptrdiff_t>(i), rest.end());
        words = std::move(next);
    }
    if (const std::string twice = sameFileTwice(result.report); !twice.empty()) {
        result.arguments = misuse(twice);
    }
    return result;
}

}  // namespace frg
