#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frg::testing {

// Typed entries of each range: the keys after "E", the frequency box when the entry is done,
// and the tuning command that reaches the receiver.
struct WorkedExample {
    char range;
    std::string keys;
    std::string box;
    std::vector<std::uint8_t> sent;
};

inline const std::vector<WorkedExample>& workedExamples() {
    static const std::vector<WorkedExample> examples = {
        {'1', "145525", "145.525.0", {0x0A, 0x14, 0x55, 0x25, 0x00}},
        {'1', "432\r", "432.000.0", {0x0A, 0x43, 0x20, 0x00, 0x00}},
        {'2', "142345", "14.234.5", {0x0A, 0x07, 0x42, 0x34, 0x50}},
        {'2', "53\r", "53.000.0", {0x0A, 0x11, 0x30, 0x00, 0x00}},
        {'2', "\b142345", " 14.234.5", {0x0A, 0x07, 0x42, 0x34, 0x50}},
        {'3', "12965250", "1296.525.0", {0x0A, 0x89, 0x65, 0x25, 0x00}},
        {'3', "0912\r", "0912.000.0", {0x0A, 0x51, 0x20, 0x00, 0x00}},
        {'3', "08\r", "0800.000.0", {0x0A, 0x40, 0x00, 0x00, 0x00}},
        {'3', "13999999", "1399.999.9", {0x0A, 0x99, 0x99, 0x99, 0x90}},
    };
    return examples;
}

}  // namespace frg::testing
