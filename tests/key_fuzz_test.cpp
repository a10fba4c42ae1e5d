// Random keys of every kind on every screen: the program stays up and every byte on the line
// belongs to a whole, valid command.
#include <gtest/gtest.h>

#include <random>

#include "app_fixture.h"
#include "frame_check.h"

namespace frg {
namespace {

using namespace std::string_literals;

std::string randomKey(std::mt19937& random) {
    static const std::vector<std::string> kExtended = {"\0H"s,    "\0P"s, "\0K"s,  "\0M"s,   "\0;"s,
                                                       "\0\x86"s, "\0S"s, "\0\0"s, "\0\x03"s};
    static const std::string kFavoured = "0123456789\b\reEuUlLaAfFnNwW";
    switch (random() % 4) {
        case 0:
            return kExtended[random() % kExtended.size()];
        case 1: {
            // Any byte but the quit keys: keep the program running.
            char c = static_cast<char>(random() % 256);
            if (c == 'q' || c == 'Q')
                c = 'x';
            return std::string(1, c);
        }
        default:
            return std::string(1, kFavoured[random() % kFavoured.size()]);
    }
}

struct KeyFuzz : ::testing::TestWithParam<char> {
    static constexpr int kScriptEnded = testing::ProgramInMemory::kScriptEnded;
};

TEST_P(KeyFuzz, EveryFrameOnTheLineIsAValidCommand) {
    const char range = GetParam();
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed * 7919u + static_cast<unsigned>(range));
        testing::ProgramInMemory program;
        program.console.typeKeys(std::string("1") + range);
        for (int i = 0; i < 2000; ++i) {
            program.console.pressKey(randomKey(random), Milliseconds(random() % 3 == 0 ? 300 : 0));
        }
        EXPECT_EQ(program.run(), kScriptEnded);
        EXPECT_EQ(testing::invalidFrames(program.line()), "");
        EXPECT_GT(program.line().size(), 0u);
        EXPECT_EQ(program.console.keysLeft(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, KeyFuzz, ::testing::Values('1', '2', '3'));

}  // namespace
}  // namespace frg
