// The libFuzzer target as a plain program, built and run with the other tests so that it cannot
// rot: it feeds the target the files named on the command line (inputs `make fuzz` kept, or
// one it found failing), or else a fixed set of inputs: every byte as the first key of each
// range's control screen and of its frequency entry, the worked examples, and a few hundred
// pseudo-random key runs from a fixed seed. The target aborts on a frame that is not a whole,
// valid command; the input it was given is then on standard error.
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "worked_examples.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

// The input being run, in hex, for the abort handler.
std::string current;

extern "C" void onAbort(int) {
    const char intro[] = "failing input:";
    if (write(STDERR_FILENO, intro, sizeof intro - 1) < 0 ||
        write(STDERR_FILENO, current.data(), current.size()) < 0) {
    }
    _exit(1);
}

void run(const Input& input) {
    current.clear();
    for (std::uint8_t b : input) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        current += hex;
    }
    current += '\n';
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

std::vector<Input> fixedInputs() {
    std::vector<Input> inputs;
    for (std::uint8_t range = 0; range < 3; ++range) {
        for (int b = 0; b < 256; ++b) {
            const auto key = static_cast<std::uint8_t>(b);
            inputs.push_back({range, key, 'u'});
            inputs.push_back({range, 'e', key, '\r', 'l'});
            inputs.push_back({range, 0xFF, key, 'a'});
        }
    }
    for (const frg::testing::WorkedExample& example : frg::testing::workedExamples()) {
        Input input{static_cast<std::uint8_t>(example.range - '1'), 'e'};
        input.insert(input.end(), example.keys.begin(), example.keys.end());
        input.push_back('q');
        inputs.push_back(input);
    }
    // Keys that matter to some screen, most of the time; any byte now and then.
    const std::string keys = "eEuUlLaAfFnNwWqQ0123456789\r\b\x1b\x7f";
    std::uint32_t seed = 9600;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int n = 0; n < 400; ++n) {
        Input input{static_cast<std::uint8_t>(next() % 3)};
        const std::uint32_t length = 1 + next() % 48;
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::uint32_t pick = next();
            input.push_back(pick % 8 == 0 ? static_cast<std::uint8_t>(pick >> 8)
                                          : static_cast<std::uint8_t>(keys[pick % keys.size()]));
        }
        inputs.push_back(input);
    }
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGABRT, onAbort);
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream file(argv[i], std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 2;
            }
            run(Input(std::istreambuf_iterator<char>(file), {}));
        }
        return 0;
    }
    const std::vector<Input> inputs = fixedInputs();
    for (const Input& input : inputs) {
        run(input);
    }
    std::printf("%zu inputs, every frame a whole, valid command\n", inputs.size());
    return 0;
}
