// The serial ports a user could mean, and for each whether the user may open it and whether
// it is taken, learnt from sysfs, the device nodes' modes, /proc/locks and the UUCP lock files
// alone: no device is ever opened, since opening one raises DTR and RTS (even non-blocking)
// and closing it lowers them, which resets boards and can key a transmitter.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/port_use.h"

namespace frg {

// Who asks: the real user and group ids and the supplementary groups, as the system checks
// them when a device is opened.
struct User {
    uid_t uid = 0;
    std::vector<gid_t> groups;  // the primary group among them
};
User currentUser();

// A device node's mode bits and owners, as stat gives them.
struct NodeModes {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// Whether `user` may open a node for reading and writing, from its modes alone.
struct Access {
    enum class Kind {
        Allowed,
        JoinGroup,  // allowed to the node's group, which the user is not in
        Denied,     // no group would do
        NoNode,     // sysfs knows the device, /dev has no node for it
    };
    Kind kind = Kind::NoNode;
    gid_t group = 0;  // for JoinGroup
};
Access accessOf(const std::optional<NodeModes>& node, const User& user);

// The name of a UART type as sysfs numbers it in tty/ttyS*/type ("4" is a 16550A); nothing
// for 0, which is no UART at all.
std::optional<std::string> uartName(int type);

// A USB adapter's name from its sysfs attributes: "FT232R USB UART (FTDI)"; the product alone
// where it already names the maker; "USB adapter 0403:6001" without a product.
std::string adapterName(std::string_view manufacturer, std::string_view product,
                        std::string_view vendorId, std::string_view productId);

// Orders names as people number them: ttyS2 before ttyS10.
bool numberedBefore(std::string_view a, std::string_view b);

// One port of the survey.
struct SurveyedPort {
    std::string path;         // as the user would name it: "/dev/ttyUSB0", "/dev/serial/by-id/..."
    std::string device;       // for a /dev/serial/by-id name the device it leads to, else empty
    std::string description;  // "FT232R USB UART (FTDI)", "16550A UART at I/O 0x3F8, IRQ 4"
    Access access;
    std::string groupName;  // of access.group, or its number
    // Who has it: empty when free, else "minicom (pid 4242)", "pid 4242", or "an unknown
    // program (/run/lock/LCK..ttyUSB0 holds no pid)".
    std::string holder;
    bool console = false;  // an active system console
};

// Every /dev/serial/by-id name, then the ttyACM and ttyUSB devices, then the ttyS devices
// that have a UART behind them (a ttyS without one is left out), each kind in numbered
// order. Paths are told as under /dev, whatever `system.dev` is.
std::vector<SurveyedPort> surveyPorts(const SystemPaths& system, const User& user);

}  // namespace frg
