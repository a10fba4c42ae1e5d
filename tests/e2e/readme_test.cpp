// The README shows the screens as the program draws them. This test takes them from the real
// program and compares; with FRG9600_UPDATE_README=1 it writes them into the README instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "harness.h"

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

// Blocks in the README look like
//   <!-- screen: NAME -->
//   ```
//   ...
//   ```
TEST(ReadmeScreens, MatchWhatTheProgramDraws) {
    std::ifstream in(FRG9600_README);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string readme = buffer.str();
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
