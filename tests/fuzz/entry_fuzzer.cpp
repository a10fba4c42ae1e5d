// libFuzzer target over the keys of every screen: the first byte picks the range, every further
// byte is a key (0xFF and the byte after it make an extended key). Whatever is typed, every byte
// on the line must belong to a whole, valid command.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "doubles/memory_console.h"
#include "doubles/simulated_device.h"
#include "frame_check.h"
#include "link/receiver_link.h"
#include "screen/program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    frg::ManualClock clock;
    frg::MemoryConsole console(clock);
    auto device = std::make_shared<frg::SimulatedDevice::State>();
    frg::ReceiverLink link(clock, frg::simulatedOpener(device), {});
    frg::Session session{console, clock, link};
    console.typeKeys(std::string("1") + static_cast<char>('1' + data[0] % 3));
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size) {
            console.pressKey(std::string{'\0', static_cast<char>(data[++i])});
        } else {
            console.pressKey(std::string(1, static_cast<char>(data[i])), frg::Milliseconds(100));
        }
    }
    try {
        frg::runProgram(session);
    } catch (const frg::ScriptEnded&) {
    }
    const std::string problem = frg::testing::invalidFrames(device->line);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
