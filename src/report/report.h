// `frg9600 report`: what the scan heard, from its logs: the table of channels and the busiest
// hours on standard output, and on request the occupancy picture, rtl_power rows, a channel
// list and CHIRP CSV in files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "occupancy/log_time.h"
#include "report/report_options.h"

namespace frg {

// The instant a named time stands for: with its offset as given, else in the local time zone
// (TZ), as date(1) takes it. Nothing when the C library cannot place it.
std::optional<std::int64_t> instantOf(const NamedTime& when);

// Reads every log (standard input `in` for none or "-"), writes the files asked for, then the
// report to `out`: text when `format` asks for it or `out` is a terminal, else TSV. Lines the
// reader cannot read are skipped and told in one line on `err`. Answers the exit status: 0; 1
// when a log cannot be read or a file or `out` cannot be written; 2 for a window that ends
// before it begins, an output file that is one of the logs, or --rtl-power without a search.
int runReport(const ReportOptions& options, std::FILE* in, std::FILE* out, std::FILE* err,
              bool outIsTerminal);

// `frg9600 report`: reads its words, answers help, version and misuse, else runReport on the
// standard streams.
int runReportProgram(const CommandLine& commandLine);

}  // namespace frg
