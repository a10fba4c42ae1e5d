// Who has a port: the system console, the UUCP lock files and flocks, as opening honours them.
#include "link/port_use.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/failure.h"
#include "doubles/made_up_system.h"
#include "link/termios_device.h"
#include "link/uucp_lock.h"

namespace frg {
namespace {

using testing::LivingProcess;
using testing::MadeUpSystem;

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The reason a Failure an action throws gives, after its message: "Device in use: ...".
std::string refusalOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& f) {
        return std::string(f.what()) + ": " + f.reason();
    }
    return "no failure";
}

// A pseudo-terminal standing in for a serial device; the made-up sysfs can give it any name.
struct Port {
    int master = -1;
    int slave = -1;
    std::string path;
    Port() {
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty";
            return;
        }
        path = name;
    }
    ~Port() {
        close(master);
        close(slave);
    }
    // sys/dev/char/MAJOR:MINOR for this device, as sysfs links it to its class device.
    std::string sysfsEntry() const {
        struct stat st {};
        stat(path.c_str(), &st);
        return "sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
               std::to_string(minor(st.st_rdev));
    }
    // The last part of the path: what the lock file is named after.
    std::string name() const { return path.substr(path.rfind('/') + 1); }
};

// The pid of a process that has ended and been reaped.
pid_t deadPid() {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(PortUse, ConsoleNamesAreTheWordsOfActive) {
    const struct {
        const char* active;
        std::vector<std::string> names;
    } rows[] = {
        {"tty0 ttyS0\n", {"tty0", "ttyS0"}},
        {"ttyS0\n", {"ttyS0"}},
        {"", {}},
        {"  ttyAMA0   tty1 \n", {"ttyAMA0", "tty1"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(consoleNames(row.active), row.names) << row.active;
    }
}

TEST(PortUse, LockFileTextIsTheHdbFormat) {
    EXPECT_EQ(lockFileText(4242), "      4242\n");
    EXPECT_EQ(lockFileText(1), "         1\n");
    EXPECT_EQ(lockFileText(2147483647), "2147483647\n");
}

TEST(PortUse, PidOfLockFileReadsTheHdbFormatAndNothingElse) {
    const struct {
        const char* text;
        std::optional<pid_t> pid;
    } rows[] = {
        {"      4242\n", 4242},
        {"4242\n", 4242},
        {"4242", 4242},
        {"", std::nullopt},  // being written by its owner
        {"          \n", std::nullopt},
        {"         0\n", std::nullopt},
        {"  -4242\n", std::nullopt},
        {"4242 minicom\n", std::nullopt},
        {"99999999999\n", std::nullopt},
        {"\x92\x10\x00\x00", std::nullopt},  // a binary pid, as some old programs wrote
    };
    for (const auto& row : rows) {
        EXPECT_EQ(pidOfLockFile(row.text), row.pid) << '"' << row.text << '"';
    }
}

TEST(PortUse, LockerInProcLocksMatchesTheFilesDeviceAndInode) {
    const std::string locks =
        "1: POSIX  ADVISORY  WRITE 700 00:19:1001 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 4242 00:05:87 0 EOF\n"
        "2: -> FLOCK  ADVISORY  WRITE 4343 00:05:88 0 EOF\n"
        "3: OFDLCK ADVISORY  READ  -1 fd:01:87 0 EOF\n"
        "4: FLOCK  ADVISORY  WRITE 800 103:02:5 0 EOF\n";
    const struct {
        dev_t device;
        ino_t inode;
        std::optional<pid_t> pid;
    } rows[] = {
        {makedev(0, 5), 87, 4242},
        {makedev(0, 0x19), 1001, 700},
        {makedev(0, 5), 88, std::nullopt},     // only waiting for it
        {makedev(0xfd, 1), 87, std::nullopt},  // no pid to tell
        {makedev(0x103, 2), 5, 800},
        {makedev(0, 5), 8, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(lockerInProcLocks(locks, row.device, row.inode), row.pid)
            << major(row.device) << ":" << minor(row.device) << ":" << row.inode;
    }
}

class SystemConsole : public ::testing::Test {
  protected:
    MadeUpSystem system;
    Port port;
};

// On many virtual machines the default COM1, /dev/ttyS0, is the system console.
TEST_F(SystemConsole, ASystemConsoleIsRefusedBeforeItIsOpened) {
    struct Case {
        const char* what;
        std::string kernelName;  // what sysfs calls the device
        std::string active;      // sys/class/tty/console/active; empty: no such file
        std::string foreground;  // sys/class/tty/tty0/active
        bool refused;
    };
    const Case cases[] = {
        {"the serial console", "ttyS0", "tty0 ttyS0\n", "tty1\n", true},
        {"another serial port", "ttyS1", "tty0 ttyS0\n", "tty1\n", false},
        {"a USB console", "ttyUSB0", "ttyUSB0\n", "", true},
        {"the virtual terminal tty0 stands for", "tty1", "tty0\n", "tty1\n", true},
        {"another virtual terminal", "tty2", "tty0\n", "tty1\n", false},
        {"/dev/console itself", "console", "ttyS0\n", "", true},
        {"no console file", "ttyS0", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        system.link(port.sysfsEntry(), "../../devices/platform/serial/tty/" + c.kernelName);
        std::filesystem::remove(system.at("sys/class/tty/console/active"));
        if (!c.active.empty()) {
            system.write("sys/class/tty/console/active", c.active);
            system.write("sys/class/tty/tty0/active", c.foreground);
        }
        termios before{};
        tcgetattr(port.slave, &before);
        const std::string refusal =
            refusalOf([&] { openTermiosDevice(port.path, system.checks()); });
        EXPECT_EQ(refusal,
                  c.refused ? "Device in use: in use as the system console" : "no failure");
        if (c.refused) {
            EXPECT_FALSE(exists(system.at("run/lock/LCK.." + port.name())));
        }
    }
}

TEST_F(SystemConsole, ALinkToTheConsoleIsRefusedToo) {
    system.link(port.sysfsEntry(), "../../devices/platform/serial/tty/ttyS0");
    system.write("sys/class/tty/console/active", "tty0 ttyS0\n");
    const std::string byId = system.at("dev/serial/by-id/pci-serial-port0");
    system.link("dev/serial/by-id/pci-serial-port0", port.path);
    EXPECT_EQ(refusalOf([&] { openTermiosDevice(byId, system.checks()); }),
              "Device in use: in use as the system console");
}

class LockFiles : public ::testing::Test {
  protected:
    MadeUpSystem system;
    Port port;
    std::string lockFile() const { return system.paths().lockDirectory + "/LCK.." + port.name(); }
    std::unique_ptr<SerialDevice> open() { return openTermiosDevice(port.path, system.checks()); }
};

TEST_F(LockFiles, AnOpenDeviceHoldsItsLockFileInTheHdbFormatUntilReleased) {
    auto device = open();
    ASSERT_TRUE(exists(lockFile()));
    EXPECT_EQ(fileText(lockFile()), lockFileText(getpid()));
    struct stat st {};
    ASSERT_EQ(stat(lockFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "every other program reads it";
    device.reset();
    EXPECT_FALSE(exists(lockFile()));
}

// A /dev/serial/by-id name and the device it stands for share one lock file.
TEST_F(LockFiles, ALinkLocksTheDeviceItLeadsTo) {
    system.link("dev/serial/by-id/usb-Adapter_0001-if00-port0", port.path);
    auto device = openTermiosDevice(system.at("dev/serial/by-id/usb-Adapter_0001-if00-port0"),
                                    system.checks());
    EXPECT_TRUE(exists(lockFile()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(system.paths().lockDirectory),
                            std::filesystem::directory_iterator()),
              1);
}

// minicom first, then this program: refused, and the other program's file stays.
TEST_F(LockFiles, ALivingProgramsLockFileRefusesTheDevice) {
    LivingProcess other;
    system.write("run/lock/LCK.." + port.name(), lockFileText(other.pid));
    system.write("proc/" + std::to_string(other.pid) + "/comm", "minicom\n");
    EXPECT_EQ(refusalOf([&] { open(); }), "Device in use: in use by minicom (pid " +
                                              std::to_string(other.pid) + "), " + lockFile());
    EXPECT_EQ(fileText(lockFile()), lockFileText(other.pid));
}

// A lock file of a living process of another user: kill(pid, 0) answers EPERM, not ESRCH, and
// the process lives all the same. Pid 1 lives always and is root's, so the unprivileged rerun
// meets EPERM here (as root, kill answers 0).
TEST_F(LockFiles, AnotherUsersLivingProgramsLockFileRefusesTheDevice) {
    if (geteuid() != 0) {
        errno = 0;
        ASSERT_NE(kill(1, 0), 0);
        ASSERT_EQ(errno, EPERM) << "pid 1 is expected to be another user's";
    }
    system.write("run/lock/LCK.." + port.name(), lockFileText(1));
    system.write("proc/1/comm", "init\n");
    EXPECT_EQ(refusalOf([&] { open(); }), "Device in use: in use by init (pid 1), " + lockFile());
    EXPECT_EQ(fileText(lockFile()), lockFileText(1));
}

// Another program's name is outside input: it comes back escaped, as a user's word does.
TEST_F(LockFiles, AHoldersNameComesBackEscaped) {
    LivingProcess other;
    system.write("run/lock/LCK.." + port.name(), lockFileText(other.pid));
    system.write("proc/" + std::to_string(other.pid) + "/comm", "\x1b[2Jcom\n");
    EXPECT_EQ(refusalOf([&] { open(); }), "Device in use: in use by \\x1B[2Jcom (pid " +
                                              std::to_string(other.pid) + "), " + lockFile());
}

// This program first, then minicom: minicom finds a file whose process lives.
TEST_F(LockFiles, WhileOpenAnotherProgramFindsTheLockLive) {
    auto device = open();
    const LockHolder holder = lockHolderOf(lockFile());
    EXPECT_EQ(holder.state, LockHolder::State::Live);
    EXPECT_EQ(holder.pid, getpid());
    EXPECT_EQ(refusalOf([&] { open(); }).substr(0, 13), "Device in use");
}

TEST_F(LockFiles, AFileThatHoldsNoPidCountsAsInUse) {
    for (const char* text : {"", "garbage\n"}) {
        SCOPED_TRACE(text);
        system.write("run/lock/LCK.." + port.name(), text);
        EXPECT_EQ(refusalOf([&] { open(); }),
                  "Device in use: in use: " + lockFile() + " holds no pid that can be read");
        EXPECT_EQ(fileText(lockFile()), text);
    }
}

// Left by a program that was killed.
TEST_F(LockFiles, AStaleFileIsTakenOver) {
    const pid_t dead = deadPid();
    system.write("run/lock/LCK.." + port.name(), lockFileText(dead));
    EXPECT_EQ(lockHolderOf(lockFile()).state, LockHolder::State::Stale);
    auto device = open();
    EXPECT_EQ(fileText(lockFile()), lockFileText(getpid()));
}

// A name too long for a lock file is nobody's lock: a device not there is told as such.
TEST_F(LockFiles, AMissingDeviceWithANameTooLongForALockFileIsUnavailable) {
    const std::string missing = system.at("dev/" + std::string(300, 'x'));
    EXPECT_EQ(refusalOf([&] { openTermiosDevice(missing, system.checks()); }),
              "Device unavailable: File name too long");
}

TEST_F(LockFiles, AFailedOpeningLeavesNoLockFile) {
    EXPECT_EQ(refusalOf([&] { openTermiosDevice("/dev/null", system.checks()); }),
              "Device unavailable: Inappropriate ioctl for device");
    EXPECT_FALSE(exists(system.paths().lockDirectory + "/LCK..null"));
    // Locked by flock meanwhile: the lock file goes with the refusal.
    auto first = open();
    std::filesystem::remove(lockFile());
    EXPECT_EQ(refusalOf([&] { open(); }), "Device in use: Device in use");
    EXPECT_FALSE(exists(lockFile()));
}

// picocom and tio lock with flock alone: /proc/locks tells who.
TEST_F(LockFiles, AFlockIsToldWithItsHolder) {
    auto first = open();
    std::filesystem::remove(lockFile());
    struct stat node {};
    ASSERT_EQ(stat(port.path.c_str(), &node), 0);
    char locks[128];
    std::snprintf(locks, sizeof locks, "1: FLOCK  ADVISORY  WRITE %d %02x:%02x:%lu 0 EOF\n",
                  static_cast<int>(getpid()), major(node.st_dev), minor(node.st_dev),
                  static_cast<unsigned long>(node.st_ino));
    system.write("proc/locks", locks);
    system.write("proc/" + std::to_string(getpid()) + "/comm", "picocom\n");
    EXPECT_EQ(refusalOf([&] { open(); }),
              "Device in use: in use by picocom (pid " + std::to_string(getpid()) + ")");
}

TEST_F(LockFiles, AFileTakenOverByAnotherProgramStaysAtRelease) {
    auto device = open();
    LivingProcess other;
    system.write("run/lock/LCK.." + port.name(), lockFileText(other.pid));
    device.reset();
    EXPECT_EQ(fileText(lockFile()), lockFileText(other.pid));
}

// FRG9600_LOCK_DIR naming a plain file: no lock file can be made there, which is told as
// such, and the port is not taken for one in use.
TEST_F(LockFiles, ALockDirectoryThatIsAPlainFileIsToldAsSuch) {
    const std::string directory = system.paths().lockDirectory;
    std::filesystem::remove_all(directory);
    system.write("run/lock", "not a folder\n");
    std::vector<std::string> told;
    OpenChecks checks = system.checks();
    checks.standardError = [&](const std::string& line) { told.push_back(line); };
    auto device = openTermiosDevice(port.path, checks);
    EXPECT_EQ(told, std::vector<std::string>{"frg9600: no lock file in " + directory +
                                             ": Not a directory; " + port.path +
                                             " is locked with flock alone\n"});
}

// Root writes anywhere; the suite runs these once more unprivileged.
class UnwritableLockDirectory : public LockFiles {
  protected:
    void SetUp() override {
        if (geteuid() == 0) {
            GTEST_SKIP() << "root writes in any folder; unprivileged_unit runs these as a user who "
                            "is not root";
        }
        ASSERT_EQ(chmod(system.paths().lockDirectory.c_str(), 0555), 0);
    }
};

TEST_F(UnwritableLockDirectory, TheDeviceIsLockedWithFlockAloneAndThatIsToldOnce) {
    std::vector<std::string> told;
    OpenChecks checks = system.checks();
    checks.standardError = [&](const std::string& line) { told.push_back(line); };
    auto device = openTermiosDevice(port.path, checks);
    EXPECT_FALSE(exists(lockFile()));
    EXPECT_EQ(told, std::vector<std::string>{
                        "frg9600: no lock file in " + system.paths().lockDirectory +
                        ": Permission denied; " + port.path + " is locked with flock alone\n"});
    // flock still keeps a second opening out.
    EXPECT_EQ(refusalOf([&] { open(); }), "Device in use: Device in use");
}

TEST_F(UnwritableLockDirectory, AnotherProgramsLockIsHonouredAllTheSame) {
    LivingProcess other;
    ASSERT_EQ(chmod(system.paths().lockDirectory.c_str(), 0755), 0);
    system.write("run/lock/LCK.." + port.name(), lockFileText(other.pid));
    ASSERT_EQ(chmod(system.paths().lockDirectory.c_str(), 0555), 0);
    EXPECT_EQ(refusalOf([&] { open(); }),
              "Device in use: in use by pid " + std::to_string(other.pid) + ", " + lockFile());
}

TEST(LockDirectory, TheEnvironmentChoosesElseRunLock) {
    const auto lookup = [](const char* value) {
        return [value](const char* name) {
            return std::string_view(name) == "FRG9600_LOCK_DIR" ? value : nullptr;
        };
    };
    EXPECT_EQ(lockDirectoryOf(lookup("/tmp/locks")), "/tmp/locks");
    const std::string standard =
        std::filesystem::is_directory("/run/lock") || !std::filesystem::is_directory("/var/lock")
            ? "/run/lock"
            : "/var/lock";
    EXPECT_EQ(lockDirectoryOf(lookup("")), standard);
    EXPECT_EQ(lockDirectoryOf(lookup(nullptr)), standard);
}

}  // namespace
}  // namespace frg
