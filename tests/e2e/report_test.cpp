// `frg9600 report` on the log the real `scan` wrote against the simulator's busy list: what the
// scan logs, its activity and the records of its run, the report reads.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace frg::e2e {
namespace {

void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos;
         start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

TEST(ReportOfAScan, TheChannelTheScanHeardWithItsSeconds) {
    TemporaryDirectory dir;
    const std::string link = dir.path() + "/com1";
    const std::string state = dir.path() + "/squelch";
    const std::string log = dir.path() + "/night.log";
    write(dir.path() + "/busy", "145.5125 0 0.6\n");
    SimulatorRun simulator(
        {"--link", link, "--busy", dir.path() + "/busy", "--squelch-state", state});
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    write(dir.path() + "/channels.txt",
          "145.5 fm-narrow Simplex\n145.5125 fm-narrow Repeater input\n146.0 am-wide\n");
    const Finished scan =
        runWithoutTerminal({"scan", "--port", "1", "--range", "1", "--passes", "3", "--resume",
                            "100", "--log", log, dir.path() + "/channels.txt"},
                           "",
                           {{"FRG9600_COM1", link},
                            {"LD_PRELOAD", FRG9600_SQUELCH_PRELOAD},
                            {"FRG9600_TEST_SQUELCH_STATE", state},
                            {"FRG9600_TEST_SQUELCH_LINE", "dcd"}});
    ASSERT_EQ(scan.status, 0) << scan.err;

    const Finished report = runWithoutTerminal({"report", "--format", "tsv", log});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.err, "");  // every line of the scan's log is read
    const std::vector<std::string> lines = split(report.out, '\n');
    ASSERT_GE(lines.size(), 3u) << report.out;
    EXPECT_EQ(lines[0],
              "mhz\tmode\tname\tperiods\tseconds_open\tseconds_scanned\tshare\tlongest_seconds\t"
              "last_heard");
    const std::vector<std::string> row = split(lines[1], '\t');
    ASSERT_EQ(row.size(), 9u) << lines[1];
    EXPECT_EQ(row[0] + " " + row[1] + " " + row[2] + " " + row[3],
              "145.5125 fm-narrow Repeater input 1");
    // The seconds open are the log's own; the channel was scanned from the run's start to its
    // end, to the second as the records give them.
    std::ifstream in(log);
    std::vector<std::string> records;
    std::string activity;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("# ")) {
            records.push_back(line);
        } else {
            activity = line;
        }
    }
    ASSERT_EQ(records.size(), 2u) << report.out;
    ASSERT_TRUE(records.front().starts_with("# run-start ")) << records.front();
    ASSERT_TRUE(records.back().starts_with("# run-end ")) << records.back();
    EXPECT_EQ(row[4], split(activity, '\t').back());
    EXPECT_EQ(row[7], row[4]);
    const auto secondOfDay = [](const std::string& record) {
        const std::string time = split(record, ' ')[2].substr(11, 8);  // HH:MM:SS
        return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 +
               std::stoi(time.substr(6, 2));
    };
    const int scanned =
        (secondOfDay(records.back()) - secondOfDay(records.front()) + 86400) % 86400;
    EXPECT_EQ(row[5], std::to_string(scanned) + ".0");
    EXPECT_EQ(row[6].empty(), scanned == 0) << lines[1];
    EXPECT_EQ(lines[2], "");  // one channel heard
}

}  // namespace
}  // namespace frg::e2e
