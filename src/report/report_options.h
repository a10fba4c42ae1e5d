// `frg9600 report`: its options, read as the other programs read theirs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "occupancy/log_time.h"

namespace frg {

enum class ReportFormat { Terminal, Text, Tsv };  // Terminal: text on a terminal, else TSV

struct ReportOptions {
    std::vector<std::string> logs;  // none: standard input, as is "-"
    std::optional<NamedTime> since, until;
    ReportFormat format = ReportFormat::Terminal;
    std::string svgPath, rtlPowerPath, listPath, chirpPath;  // empty: not written
};

struct ReportArguments {
    Arguments arguments;  // Run, or Help, Version or Misuse with its error
    ReportOptions report;
};

// Reads the words from "report" on: --since WHEN, --until WHEN, --format text|tsv, --svg FILE,
// --rtl-power FILE, --list FILE, --chirp FILE and the options every program takes (--help,
// --version; --com1, --com2 and --no-handshake are taken and mean nothing here), and the logs,
// before, between and after the options; after "--" every word is a log. Misuse: a time that
// is not ISO 8601, another format, an empty FILE, one file for two outputs.
ReportArguments parseReportArguments(const CommandLine& commandLine);

}  // namespace frg
