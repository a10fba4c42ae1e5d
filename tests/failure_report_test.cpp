#include <gtest/gtest.h>

#include <cerrno>

#include "app_fixture.h"
#include "base/failure.h"
#include "cli/run_end.h"
#include "screen/program.h"

namespace frg {
namespace {

TEST(FailureReport, OnTheScreenAndOnStandardError) {
    struct Case {
        Failure failure;
        std::string screen;
        std::string standardError;
    };
    static constexpr const char* kById =
        "/dev/serial/by-id/usb-Example_USB_Serial_Adapter_0123456789-if00-port0";
    // 57 characters before the path: 23 are left of the 80 columns.
    static constexpr const char* kLongestFitting = "/dev/serial/by-id/usb-E";
    const Case cases[] = {
        {Failure(message::kPermissionDenied, "", "/dev/ttyUSB0", EACCES)
             .reportedBy("openLink", "/dev/ttyUSB0", "COM1"),
         "Permission denied in module frg9600 at address openLink /dev/ttyUSB0",
         "frg9600: /dev/ttyUSB0 (COM1): Permission denied"},
        {Failure(message::kDeviceUnavailable, "", "/dev/ttyUSB3", ENOENT)
             .reportedBy("openLink", "/dev/ttyUSB3", "COM2"),
         "Device unavailable in module frg9600 at address openLink /dev/ttyUSB3",
         "frg9600: /dev/ttyUSB3 (COM2): No such file or directory"},
        // No system error: the message is the reason.
        {Failure(message::kDeviceTimeout, "writeByte")
             .reportedBy("writeByte", "/dev/ttyS0", "COM1"),
         "Device timeout in module frg9600 at address writeByte /dev/ttyS0",
         "frg9600: /dev/ttyS0 (COM1): Device timeout"},
        {Failure(message::kDeviceIoError, "", "/dev/ttyACM0", EIO)
             .reportedBy("writeByte", "/dev/other", "COM1"),
         "Device I/O error in module frg9600 at address writeByte /dev/ttyACM0",
         "frg9600: /dev/ttyACM0 (COM1): Input/output error"},
        // Not about a device: the location is the subject.
        {Failure(message::kBadFileName, "openLink"),
         "Bad file name in module frg9600 at address openLink", "frg9600: openLink: Bad file name"},
        {Failure(message::kIllegalFunctionCall, "placeCursor"),
         "Illegal function call in module frg9600 at address placeCursor",
         "frg9600: placeCursor: Illegal function call"},
        // On the screen a long path is shortened at its start, so that the line keeps within
        // 80 columns, as the waiting line does; standard error has room for all of it.
        {Failure(message::kDeviceUnavailable, "", kById, ENOENT)
             .reportedBy("openLink", kById, "COM1"),
         "Device unavailable in module frg9600 at address openLink ...123456789-if00-port0",
         "frg9600: " + std::string(kById) + " (COM1): No such file or directory"},
        {Failure(message::kDeviceUnavailable, "", std::string(kLongestFitting), ENOENT)
             .reportedBy("openLink", kLongestFitting, "COM1"),
         "Device unavailable in module frg9600 at address openLink " + std::string(kLongestFitting),
         "frg9600: " + std::string(kLongestFitting) + " (COM1): No such file or directory"},
        // A user's path reaches standard error escaped (the screen shows no control character).
        {Failure(message::kDeviceUnavailable, "", "/dev/\x1b[2J", ENOENT)
             .reportedBy("openLink", "/dev/\x1b[2J", "COM1"),
         "Device unavailable in module frg9600 at address openLink /dev/\x1b[2J",
         "frg9600: /dev/\\x1B[2J (COM1): No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureReportLine(c.failure), c.screen);
        EXPECT_LE(failureReportLine(c.failure).size(), 80u);
        EXPECT_EQ(failureErrorLine(c.failure), c.standardError);
    }
}

// The failure report over the control screen: each of its lines erases the rest of its row, so
// that a row reads exactly the report's text.
TEST(FailureReport, EachLineErasesTheRestOfItsRow) {
    testing::ProgramInMemory program;
    program.startOn('1');
    program.console.typeKeys("u");
    program.console.whenTaken([&] { program.device->cts = false; });
    program.console.pressKey("k", Milliseconds(5000));
    EXPECT_EQ(program.run(), 1);
    auto padded = [](std::string text) { return text + std::string(80 - text.size(), ' '); };
    EXPECT_EQ(program.console.rowText(14),
              padded("Device timeout in module frg9600 at address writeByte /dev/com1"));
    EXPECT_EQ(program.console.rowText(15), padded("Hit any key to return to system"));
}

// The report pauses, then drops the keys: a key typed during the pause (still in flight when the
// failure came) does not dismiss the report; the first key after the pause does.
TEST(FailureReport, KeysTypedDuringItsPauseAreDroppedAndTheNextKeyEndsIt) {
    testing::ProgramInMemory program;
    program.startOn('1');
    program.console.typeKeys("u");
    program.console.whenTaken([&] { program.device->cts = false; });
    Clock::TimePoint pauseEnds{};
    program.console.onPause = [&](Milliseconds duration) {
        if (program.console.rowText(15).starts_with("Hit any key")) {
            pauseEnds = program.clock.now() + duration;
            program.console.pressKey("x", duration / 2);
            program.console.pressKey("y", duration);
        }
    };
    EXPECT_EQ(program.run(), 1);
    ASSERT_NE(pauseEnds, Clock::TimePoint{}) << "no pause in the report";
    EXPECT_EQ(program.console.keysLeft(), 0u) << "the key typed during the pause ended it";
    EXPECT_GT(program.clock.now(), pauseEnds);
}

}  // namespace
}  // namespace frg
