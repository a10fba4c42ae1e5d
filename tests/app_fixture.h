#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "doubles/manual_clock.h"
#include "doubles/memory_console.h"
#include "doubles/simulated_device.h"
#include "link/receiver_link.h"
#include "screen/program.h"

namespace frg::testing {

// The whole program in memory: scripted keys, a manual clock, a simulated serial device.
struct ProgramInMemory {
    static constexpr int kScriptEnded = -1;

    ProgramInMemory() = default;
    explicit ProgramInMemory(const LocalTime& start) : clock(start) {}

    ManualClock clock;
    MemoryConsole console{clock};
    std::shared_ptr<SimulatedDevice::State> device = std::make_shared<SimulatedDevice::State>();
    std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
    ReceiverLink link{clock, simulatedOpener(device, opened), PortPaths{"/dev/com1", "/dev/com2"}};
    Session session{console, clock, link};

    // Types the keys that take the program to the control screen of `range` (port 1).
    void startOn(char range) { console.typeKeys(std::string("1") + range); }

    // Runs the program over the keys typed so far; kScriptEnded when it is left waiting.
    int run() {
        try {
            return runProgram(session);
        } catch (const ScriptEnded&) {
            return kScriptEnded;
        }
    }

    std::string text(int row, int column, std::size_t length) const {
        return console.rowText(row).substr(static_cast<std::size_t>(column - 1), length);
    }
    ColourPair colourAt(int row, int column) const { return console.cell(row, column).colour; }
    // Every cell of columns [from, to] of a row is in `pair`.
    ::testing::AssertionResult spanIn(int row, int from, int to, ColourPair pair) const {
        for (int c = from; c <= to; ++c) {
            if (!(colourAt(row, c) == pair)) {
                return ::testing::AssertionFailure()
                       << "row " << row << " column " << c << " is " << colourAt(row, c).foreground
                       << " on " << colourAt(row, c).background;
            }
        }
        return ::testing::AssertionSuccess();
    }
    std::vector<std::uint8_t> line() const { return device->line; }
};

struct ProgramFixture : ::testing::Test, ProgramInMemory {};

}  // namespace frg::testing
