// The README shows the screens as the program draws them. This test takes them from the real
// program and compares; with FRG9600_UPDATE_README=1 it writes them into the README instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "tuning/frequency_text.h"
#include "tuning/ranges.h"

namespace frg::e2e {
namespace {

// The screen as text: trailing blanks and blank bottom rows dropped, the clock line's
// date and time replaced by their formats.
std::string screenBlock(ProgramRun& run, int clockRow) {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) {
        std::string text = run.rowText(row);
        if (row == clockRow) {
            text.replace(26, 20, "mm-dd-yyyy  hh:mm:ss");
        }
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty()) {
        rows.pop_back();
    }
    std::string block;
    for (const std::string& r : rows) {
        block += r + "\n";
    }
    return block;
}

std::map<std::string, std::string> capturedScreens() {
    std::map<std::string, std::string> screens;
    SerialFarEnd farEnd;
    ProgramRun::Options o;
    o.environment["FRG9600_COM1"] = farEnd.path();
    ProgramRun run(o);
    EXPECT_TRUE(run.waitForText(10, 26, "WHICH COM"));
    screens["port-question"] = screenBlock(run, 0);
    run.send("1");
    EXPECT_TRUE(run.waitForText(22, 20, "Select a Frequency Range"));
    screens["range-menu"] = screenBlock(run, 0);
    run.send("2");
    EXPECT_TRUE(run.waitForText(10, 25, "TURN ON FC-965DX CONVERTER"));
    screens["converter-reminder"] = screenBlock(run, 0);
    EXPECT_TRUE(run.waitForText(22, 10, "{Q} Quit"));
    run.send("ue1423");
    // Rows are painted top to bottom: the mode field is the last to change.
    EXPECT_TRUE(run.waitForText(7, 32, "14.23"));
    EXPECT_TRUE(run.waitForText(13, 52, " USB   "));
    screens["entry"] = screenBlock(run, 5);
    run.send("45");
    EXPECT_TRUE(farEnd.waitForBytes(10));
    EXPECT_TRUE(run.waitForText(9, 50, "14.234.5"));
    EXPECT_TRUE(run.waitForText(10, 50, "Frequency"));
    screens["control-screen"] = screenBlock(run, 5);
    run.send("q");
    EXPECT_EQ(run.waitExit(), 0);
    return screens;
}

std::string readmeText() {
    std::ifstream in(FRG9600_README);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Built by appending: GCC 12 sees a false overlap (-Wrestrict) at -O3 in "\"" + text.
std::string inQuotes(std::string_view text) {
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}

// The cells of the README's table row that begins with `start`, trimmed; none if there is none.
std::vector<std::string> tableRow(const std::string& readme, std::size_t from,
                                  const std::string& start) {
    std::string lineStart = "\n";
    lineStart += start;
    const std::size_t begin = readme.find(lineStart, from);
    if (begin == std::string::npos) {
        return {};
    }
    std::string line = readme.substr(begin + 1, readme.find('\n', begin + 1) - begin - 1);
    std::vector<std::string> cells;
    std::stringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) {
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        cells.push_back(cell);
    }
    return cells;
}

// The range table quotes the range menu's line of each range (as in the README's range-menu
// screen, which MatchWhatTheProgramDraws holds to the program), the subtitle of its control
// screen, and what its entry accepts as `send` reports it.
TEST(ReadmeRanges, NameTheProgramsOwnTextsBesideWhatEachEntryAccepts) {
    const std::string readme = readmeText();
    const std::size_t table = readme.find("## Ranges and converters");
    ASSERT_NE(table, std::string::npos);
    const std::size_t menu = readme.find("<!-- screen: range-menu -->");
    ASSERT_NE(menu, std::string::npos);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const auto range = static_cast<FrequencyRange>(n);
        const char digit = static_cast<char>('0' + n);
        const std::vector<std::string> cells = tableRow(readme, table, {'|', ' ', digit});
        ASSERT_GE(cells.size(), 7u);
        const std::string item = {'{', digit, '}', ' ', ' '};
        const std::size_t at = readme.find(item, menu);
        ASSERT_NE(at, std::string::npos);
        const std::string menuText =
            readme.substr(at + item.size(), readme.find('\n', at) - at - item.size());
        EXPECT_EQ(cells[1], inQuotes(menuText));
        const char* subtitle = rangeConfig(range).screen.subtitle;
        EXPECT_EQ(cells[2], subtitle != nullptr ? inQuotes(subtitle) : "(no subtitle)");
        EXPECT_EQ(cells[5].rfind(rangeSpanText(range) + ", in ", 0), 0u) << cells[5];
    }
}

// Blocks in the README look like
//   <!-- screen: NAME -->
//   ```
//   ...
//   ```
TEST(ReadmeScreens, MatchWhatTheProgramDraws) {
    std::string readme = readmeText();
    const std::map<std::string, std::string> screens = capturedScreens();
    const bool update = std::getenv("FRG9600_UPDATE_README") != nullptr;
    int found = 0;
    for (const auto& [name, screen] : screens) {
        const std::string marker = "<!-- screen: " + name + " -->\n```\n";
        const std::size_t start = readme.find(marker);
        if (start == std::string::npos) {
            ADD_FAILURE() << "the README has no block for " << name;
            continue;
        }
        ++found;
        const std::size_t body = start + marker.size();
        const std::size_t end = readme.find("```\n", body);
        ASSERT_NE(end, std::string::npos) << name;
        if (update) {
            readme.replace(body, end - body, screen);
        } else {
            EXPECT_EQ(readme.substr(body, end - body), screen)
                << "the README's " << name
                << " screen differs; FRG9600_UPDATE_README=1 rewrites it from the program";
        }
    }
    if (update) {
        std::ofstream(FRG9600_README) << readme;
    }
    EXPECT_EQ(found, static_cast<int>(screens.size()));
}

}  // namespace
}  // namespace frg::e2e
