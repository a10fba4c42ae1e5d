/*
 * On a pseudo-terminal, the tests compare the terminal's settings before, during and after the
 * life of a SingleKeys, whose destructor has to put them back; /dev/null stands for a descriptor
 * with no such settings.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "console/terminal_device.h"

namespace frg {
namespace {

TEST(SingleKeys, KeysOneByOneWithoutEchoThenTheTerminalAsItWas) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    tcgetattr(slave, &before);
    {
        // The inner block ends the object's life before the settings are read again below.
        SingleKeys keys(slave);
        EXPECT_TRUE(keys.active());
        termios during{};
        tcgetattr(slave, &during);
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_NE(during.c_lflag & ISIG, 0u);  // Ctrl+C still signals
        EXPECT_EQ(during.c_cc[VMIN], 0);
        ASSERT_EQ(write(master, "l", 1), 1);
        char key = 0;
        // With VMIN at 0 a read may return without a key, so it is tried up to 100 times, 1 ms
        // apart.
        for (int i = 0; i < 100 && read(slave, &key, 1) != 1; ++i) {
            usleep(1000);
        }
        EXPECT_EQ(key, 'l');
    }
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    close(slave);
    close(master);
}

TEST(SingleKeys, NothingForADescriptorThatIsNoTerminal) {
    const int fd = open("/dev/null", O_RDONLY);
    SingleKeys keys(fd);
    EXPECT_FALSE(keys.active());
    close(fd);
}

}  // namespace
}  // namespace frg
