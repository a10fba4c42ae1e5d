// The survey of the serial ports, on a made-up /dev, /sys and /proc: never the machine's own.
#include "link/port_survey.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "doubles/made_up_system.h"

namespace frg {
namespace {

using testing::LivingProcess;
using testing::MadeUpSystem;

// The file type bits 020000 mark a character device and the last three octal digits decide. With
// 020660, owner 0 and group 20, user 1000 in group 100 gets the others' 0, yet the group's 6 would
// let a member read and write: JoinGroup, 20. With 020640 the group may only read, so joining
// would not help: Denied.
TEST(PortAccess, TheModesOfTheOneClassTheUserFallsIn) {
    constexpr uid_t kUser = 1000;
    constexpr gid_t kUsers = 100;
    constexpr gid_t kDialout = 20;
    const User user{kUser, {kUsers}};
    const User member{kUser, {kUsers, kDialout}};
    const struct {
        const char* what;
        std::optional<NodeModes> node;
        User user;
        Access::Kind kind;
        // The group to join. It stays 0 for each kind other than JoinGroup.
        gid_t group;
    } rows[] = {
        {"the group's, not a member", NodeModes{020660, 0, kDialout}, user, Access::Kind::JoinGroup,
         kDialout},
        {"the group's, a member", NodeModes{020660, 0, kDialout}, member, Access::Kind::Allowed, 0},
        {"the user's own", NodeModes{020600, kUser, 5}, user, Access::Kind::Allowed, 0},
        // The owner's bits hold for the owner, even where the group's would allow.
        {"owned but closed to the owner", NodeModes{020060, kUser, kDialout}, member,
         Access::Kind::Denied, 0},
        {"read only for the group", NodeModes{020640, 0, kDialout}, user, Access::Kind::Denied, 0},
        {"open to everyone", NodeModes{020666, 0, kDialout}, user, Access::Kind::Allowed, 0},
        {"root's alone", NodeModes{020600, 0, 0}, user, Access::Kind::Denied, 0},
        {"root opens anything", NodeModes{020000, 5, 5}, User{0, {0}}, Access::Kind::Allowed, 0},
        {"no node", std::nullopt, user, Access::Kind::NoNode, 0},
    };
    for (const auto& row : rows) {
        const Access access = accessOf(row.node, row.user);
        EXPECT_EQ(access.kind, row.kind) << row.what;
        EXPECT_EQ(access.group, row.group) << row.what;
    }
}

// Type 0 means no UART was found and gives no name. A number without a known name is still told,
// as "type 99".
TEST(PortNames, UartTypesAsTheKernelNumbersThem) {
    const struct {
        int type;
        std::optional<std::string> name;
    } rows[] = {{0, std::nullopt}, {1, "8250"}, {4, "16550A"}, {10, "16C950"}, {99, "type 99"}};
    for (const auto& row : rows) {
        EXPECT_EQ(uartName(row.type), row.name) << row.type;
    }
}

// The product comes first, with the manufacturer in brackets unless it is empty or the product
// already names it, as "Silicon Labs CP2102 USB to UART" does. Without a product the two USB ids
// stand in for it.
TEST(PortNames, AdapterNamesFromTheUsbAttributes) {
    const struct {
        const char *manufacturer, *product, *vendor, *productId, *name;
    } rows[] = {
        {"FTDI", "FT232R USB UART", "0403", "6001", "FT232R USB UART (FTDI)"},
        {"Prolific Technology Inc.", "USB-Serial Controller", "067b", "2303",
         "USB-Serial Controller (Prolific Technology Inc.)"},
        {"Silicon Labs", "Silicon Labs CP2102 USB to UART", "10c4", "ea60",
         "Silicon Labs CP2102 USB to UART"},
        {"", "USB Serial", "1a86", "7523", "USB Serial"},
        {"", "", "1a86", "7523", "USB adapter 1a86:7523"},
        {"QinHeng", "", "1a86", "7523", "USB adapter 1a86:7523 (QinHeng)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(adapterName(row.manufacturer, row.product, row.vendor, row.productId), row.name);
    }
}

// Digits count as a number: ttyS2 comes before ttyS10, though as text "10" sorts before "2". The
// name before the digits weighs more, so ttyUSB9 is not before ttyACM10. A name is not before
// itself, as a strict ordering requires.
TEST(PortNames, NumberedOrder) {
    const struct {
        const char *a, *b;
        bool before;
    } rows[] = {
        {"ttyS2", "ttyS10", true},    {"ttyS10", "ttyS2", false},     {"ttyS1", "ttyS1", false},
        {"ttyACM0", "ttyUSB0", true}, {"ttyUSB9", "ttyACM10", false}, {"ttyS", "ttyS0", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(numberedBefore(row.a, row.b), row.before) << row.a << " " << row.b;
    }
}

// A group without an entry in the group database is told by its number. The name is copied out at
// once, for getgrgid may reuse its storage at the next call.
std::string groupName(gid_t group) {
    const struct group* entry = getgrgid(group);
    return entry != nullptr ? entry->gr_name : std::to_string(group);
}

std::string said(const SurveyedPort& p) {
    std::ostringstream s;
    // The access kind is printed as its number, so the expected lines depend on the order of the
    // enumerators: 1 is JoinGroup, 3 is NoNode. An empty group name still leaves its space, hence
    // "3  |".
    s << p.path << " | " << p.device << " | " << p.description << " | "
      << static_cast<int>(p.access.kind) << " " << p.groupName << " | " << p.holder << " | "
      << (p.console ? "console" : "");
    return s.str();
}

// A machine with two UARTs (and a ttyS without one), an FTDI adapter with its by-id name and
// a CDC ACM board whose node is missing.
class PortSurvey : public ::testing::Test {
  protected:
    MadeUpSystem system;
    // Not the owner of the nodes, and in none of their groups.
    const User stranger{getuid() + 1, {getgid() + 1}};

    PortSurvey() {
        uart("ttyS0", "4", "0x3F8", "4");
        // Type 0: this is the ttyS without a UART. It gets a node below like the others, so only
        // its type can keep it out of the survey.
        uart("ttyS1", "0", "0x2F8", "3");
        // With port and IRQ both zero, the description has to take its address from iomem_base and
        // leave the IRQ out.
        uart("ttyS10", "4", "0x0", "0");
        system.write("sys/class/tty/ttyS10/iomem_base", "0xFE215040\n");
        system.write("sys/class/tty/console/active", "tty0 ttyS0\n");
        system.write("sys/class/tty/tty0/active", "tty1\n");
        // Neither tty1 nor ptmx is a serial port, though both are in the tty class; the survey
        // must pass over them.
        system.makeFolder("sys/class/tty/tty1");
        system.makeFolder("sys/class/tty/ptmx");
        // The device link of a ttyUSB leads two folders below the one with the USB attributes,
        // that of a ttyACM only one, so the attributes must be found from either depth.
        usb("ttyUSB0", "1-1", "1-1:1.0/ttyUSB0", {"FTDI", "FT232R USB UART", "0403", "6001"});
        usb("ttyACM0", "1-2", "1-2:1.0", {"", "", "2341", "0043"});
        // Plain files stand in for the nodes, as making real device nodes takes privileges.
        // ttyACM0 is left out on purpose.
        for (const char* node : {"dev/ttyS0", "dev/ttyS1", "dev/ttyS10", "dev/ttyUSB0"}) {
            system.write(node, "", 0660);
        }
        system.link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "../../ttyUSB0");
    }

    void uart(const std::string& name, const char* type, const char* port, const char* irq) {
        const std::string at = "sys/class/tty/" + name + "/";
        system.write(at + "type", std::string(type) + "\n");
        system.write(at + "port", std::string(port) + "\n");
        system.write(at + "irq", std::string(irq) + "\n");
    }

    struct UsbDevice {
        const char *manufacturer, *product, *vendor, *productId;
    };
    void usb(const std::string& name, const std::string& device, const std::string& below,
             const UsbDevice& attributes) {
        const std::string at = "sys/devices/pci0000:00/usb1/" + device + "/";
        // std::pair deduces const char* for both members, so the four pairs have one type and can
        // form a list although the file names differ in length.
        for (const auto& [file, text] :
             {std::pair{"manufacturer", attributes.manufacturer},
              std::pair{"product", attributes.product}, std::pair{"idVendor", attributes.vendor},
              std::pair{"idProduct", attributes.productId}}) {
            // An empty text makes no file, as sysfs has none for a string the device lacks.
            // ttyACM0 thus has only its ids and becomes "USB adapter 2341:0043".
            if (*text != '\0') {
                system.write(at + file, std::string(text) + "\n");
            }
        }
        system.makeFolder(at + below);
        // The link lies in sys/class/tty/NAME, so three steps up reach the made-up sys folder.
        system.link("sys/class/tty/" + name + "/device",
                    "../../../devices/pci0000:00/usb1/" + device + "/" + below);
    }

    std::vector<std::string> survey(const User& user) const {
        std::vector<std::string> lines;
        for (const SurveyedPort& p : surveyPorts(system.paths(), user)) {
            lines.push_back(said(p));
        }
        return lines;
    }

    // Read from a node rather than taken from getgid(), since a new file may inherit the group of
    // its folder.
    std::string nodeGroup() const {
        struct stat st {};
        stat(system.at("dev/ttyS0").c_str(), &st);
        return groupName(st.st_gid);
    }
};

// The order is checked too: by-id names first, then the USB ports, then the ttyS by number. The
// adapter appears twice, under its by-id name with the device beside it and under its own path
// with the description.
TEST_F(PortSurvey, EveryPortAUserCouldMeanAndNothingElse) {
    const std::string join = "1 " + nodeGroup();
    EXPECT_EQ(survey(stranger),
              (std::vector<std::string>{
                  "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 | /dev/ttyUSB0 "
                  "|  | " +
                      join + " |  | ",
                  "/dev/ttyACM0 |  | USB adapter 2341:0043 | 3  |  | ",
                  "/dev/ttyUSB0 |  | FT232R USB UART (FTDI) | " + join + " |  | ",
                  "/dev/ttyS0 |  | 16550A UART at I/O 0x3F8, IRQ 4 | " + join + " |  | console",
                  "/dev/ttyS10 |  | 16550A UART at 0xFE215040 | " + join + " |  | ",
              }));
}

TEST_F(PortSurvey, TheNodesModesTellWhetherTheUserMayOpenIt) {
    // Root makes someone else the owner, for root itself opens anything.
    const User owner{getuid() == 0 ? 4321 : getuid(), {getgid() + 1}};
    if (getuid() == 0) {
        // A group of -1 leaves the group as it is.
        ASSERT_EQ(chown(system.at("dev/ttyUSB0").c_str(), owner.uid, static_cast<gid_t>(-1)), 0);
    }
    // Closing the node to its group as well makes the stranger's answer Denied; at 0660 it would
    // be JoinGroup.
    ASSERT_EQ(chmod(system.at("dev/ttyUSB0").c_str(), 0600), 0);
    const std::vector<SurveyedPort> ports = surveyPorts(system.paths(), owner);
    // An ASSERT, for the indexes below would run past a shorter list. They follow the survey's
    // order: 0 the by-id name, 1 ttyACM0, 2 ttyUSB0, 3 ttyS0, 4 ttyS10.
    ASSERT_EQ(ports.size(), 5u);
    EXPECT_EQ(ports[0].access.kind, Access::Kind::Allowed) << "the by-id name's device";
    EXPECT_EQ(ports[2].access.kind, Access::Kind::Allowed);
    EXPECT_EQ(surveyPorts(system.paths(), stranger)[2].access.kind, Access::Kind::Denied)
        << "the owner's alone";
}

// minicom keeps to lock files, picocom and this program to flock.
TEST_F(PortSurvey, APortInUseNamesWhoHasIt) {
    // Only the pids of these two matter, and they must be alive, or the locks would count as
    // stale. Their program names come from the made-up comm files.
    LivingProcess minicom;
    LivingProcess picocom;
    system.write("run/lock/LCK..ttyUSB0", "      " + std::to_string(minicom.pid) + "\n");
    system.write("proc/" + std::to_string(minicom.pid) + "/comm", "minicom\n");
    // A lock file without a readable pid still means in use, by a program that cannot be named.
    system.write("run/lock/LCK..ttyS0", "garbage\n");
    struct stat node {};
    ASSERT_EQ(stat(system.at("dev/ttyS10").c_str(), &node), 0);
    char locks[256];
    std::snprintf(locks, sizeof locks,
                  "1: POSIX  ADVISORY  WRITE 1 00:19:1 0 EOF\n"
                  "2: FLOCK  ADVISORY  WRITE %d %02x:%02x:%lu 0 EOF\n",
                  static_cast<int>(picocom.pid), major(node.st_dev), minor(node.st_dev),
                  static_cast<unsigned long>(node.st_ino));
    system.write("proc/locks", locks);
    system.write("proc/" + std::to_string(picocom.pid) + "/comm", "picocom\n");
    const std::vector<SurveyedPort> ports = surveyPorts(system.paths(), stranger);
    ASSERT_EQ(ports.size(), 5u);
    const std::string byMinicom = "minicom (pid " + std::to_string(minicom.pid) + ")";
    // The lock file is named after ttyUSB0, so the by-id name has to be followed to its device to
    // find the holder.
    EXPECT_EQ(ports[0].holder, byMinicom) << "the by-id name's device";
    EXPECT_EQ(ports[1].holder, "");
    EXPECT_EQ(ports[2].holder, byMinicom);
    EXPECT_EQ(ports[3].holder,
              "an unknown program (" + system.paths().lockDirectory + "/LCK..ttyS0 holds no pid)");
    EXPECT_EQ(ports[4].holder, "picocom (pid " + std::to_string(picocom.pid) + ")");
}

TEST_F(PortSurvey, AStaleLockFileLeavesThePortFree) {
    const pid_t dead = fork();
    if (dead == 0) {
        // _exit ends the child without running the destructors of the fixture it shares with the
        // test.
        _exit(0);
    }
    // Reaping matters: until then the ended child is a zombie that still has its pid, and
    // kill(pid, 0) would find it.
    waitpid(dead, nullptr, 0);
    system.write("run/lock/LCK..ttyUSB0", "      " + std::to_string(dead) + "\n");
    EXPECT_EQ(surveyPorts(system.paths(), stranger)[2].holder, "");
}

TEST(PortSurveyOfNothing, AMachineWithoutSerialPortsHasNone) {
    MadeUpSystem system;
    // The tty class exists and has an entry, so the empty answer comes from leaving out tty0, not
    // from a folder that cannot be read.
    system.makeFolder("sys/class/tty/tty0");
    EXPECT_TRUE(surveyPorts(system.paths(), User{1000, {100}}).empty());
}

}  // namespace
}  // namespace frg
