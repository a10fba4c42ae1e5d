// The survey behind `frg9600 ports`: the serial devices in /dev and /sys, what each is, whether
// the user may open it, and who has it now.
#include "link/port_survey.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace frg {
namespace {

// One MiB in place of readSystemFile's default 4096 bytes: /proc/locks has a line for each lock on
// the system, and a lock beyond the cut would go unnoticed.
constexpr std::size_t kProcLocksLimit = std::size_t{1} << 20;

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives the end iterator at once, so a
    // system without by-id links, for example, has an empty list and no exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// A missing attribute and an empty one both come back as "". The line feed sysfs puts after a
// value is cut off, since the callers compare with "0x0" and "0" and build names from the text.
std::string attribute(const std::string& folder, const char* name) {
    std::string text = readSystemFile(folder + "/" + name).value_or("");
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.pop_back();
    }
    return text;
}

// "ttyUSB" followed by a number, and so on.
bool isNumbered(std::string_view name, std::string_view stem) {
    // The strict size comparison demands at least one digit: "ttyS" alone is refused, and so is
    // "ttySAC0" for the stem "ttyS", because "AC0" is not all digits.
    return name.size() > stem.size() && name.substr(0, stem.size()) == stem &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::string groupNameOf(gid_t group) {
    char buffer[4096];
    struct group entry {};
    struct group* found = nullptr;
    // A group without an entry, or with one too long for the buffer, is told by its number
    // instead.
    if (getgrgid_r(group, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        // gr_name points into the local buffer; the returned string is a copy of it.
        return found->gr_name;
    }
    return std::to_string(group);
}

// "16550A UART at I/O 0x3F8, IRQ 4", from the attributes of sys/class/tty/ttyS*; nothing for a
// ttyS without a UART.
std::optional<std::string> uartDescription(const std::string& folder) {
    const std::string type = attribute(folder, "type");
    // At most four characters, all of them digits, so std::stoi below can neither throw nor
    // overflow.
    if (type.empty() || type.size() > 4 ||
        !std::all_of(type.begin(), type.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::optional<std::string> description = uartName(std::stoi(type));
    if (!description) {
        return std::nullopt;
    }
    *description += " UART";
    const std::string port = attribute(folder, "port");
    const std::string memory = attribute(folder, "iomem_base");
    // A UART sits either in I/O space or in memory. "0x0" counts as no address, so a memory-mapped
    // one falls through to its iomem_base.
    if (!port.empty() && port != "0x0") {
        *description += " at I/O " + port;
    } else if (!memory.empty() && memory != "0x0") {
        *description += " at " + memory;
    }
    const std::string irq = attribute(folder, "irq");
    if (!irq.empty() && irq != "0") {
        *description += ", IRQ " + irq;
    }
    return description;
}

// The name of the USB device above a ttyUSB's or ttyACM's interface.
std::string usbDescription(const std::string& folder) {
    std::error_code error;
    // The links have to be resolved first: parent_path only cuts text, and would otherwise climb
    // through /sys/class/tty instead of the tree of devices.
    std::filesystem::path device = std::filesystem::canonical(folder + "/device", error);
    // Looks at the device's own folder and at most three above it. A ttyACM hangs directly on the
    // USB interface, a ttyUSB on a port below it, so the USB device is one level up for the first
    // and two for the second.
    for (int up = 0; !error && up < 4 && !device.empty(); ++up, device = device.parent_path()) {
        const std::string at = device.string();
        // Only the USB device's folder has idVendor, not its interfaces, so the first folder with
        // it is the one that holds the names.
        if (readSystemFile(at + "/idVendor")) {
            return adapterName(attribute(at, "manufacturer"), attribute(at, "product"),
                               attribute(at, "idVendor"), attribute(at, "idProduct"));
        }
    }
    return "USB adapter";
}

// Where `target`, the text of the link /dev/serial/by-id/`name`, leads, as under /dev.
std::string byIdTarget(const std::string& target) {
    // A relative target "../../ttyUSB0" gives /dev/ttyUSB0; an absolute one replaces the folder in
    // front. The work is done on the text alone, so the result is the same when system.dev is
    // another tree.
    const std::filesystem::path resolved =
        (std::filesystem::path("/dev/serial/by-id") / target).lexically_normal();
    return resolved.string();
}

// Gathers the ports of one survey. /proc/locks is read once, in the constructor, so all ports are
// judged by the same snapshot. The paths and the user are held by reference and must outlive the
// object.
class Surveyor {
  public:
    Surveyor(const SystemPaths& system, const User& user)
        : system_(system),
          user_(user),
          procLocks_(readSystemFile(system.proc + "/locks", kProcLocksLimit).value_or("")) {}

    // Access, holder and console of the kernel's device `name`, whose node is /dev/`name`.
    void describeUse(const std::string& name, SurveyedPort& port) const {
        const std::string node = system_.dev + "/" + name;
        struct stat st {};
        // stat reads the node's modes and numbers without opening the device.
        const bool present = stat(node.c_str(), &st) == 0;
        port.access =
            accessOf(present ? std::optional<NodeModes>(NodeModes{st.st_mode, st.st_uid, st.st_gid})
                             : std::nullopt,
                     user_);
        if (port.access.kind == Access::Kind::JoinGroup) {
            port.groupName = groupNameOf(port.access.group);
        }
        const std::string lockFile = system_.lockDirectory + "/LCK.." + name;
        // The lock file is asked first. A live holder or an unreadable file settles the matter;
        // without a file, or with a stale one, /proc/locks decides.
        const LockHolder holder = lockHolderOf(lockFile);
        if (holder.state == LockHolder::State::Live) {
            port.holder = processDescription(system_, holder.pid);
        } else if (holder.state == LockHolder::State::Unknown) {
            port.holder = "an unknown program (" + lockFile + " holds no pid)";
        } else if (present) {
            // Needs the node's device and inode numbers, which st holds only when stat succeeded.
            if (const std::optional<pid_t> locker =
                    lockerInProcLocks(procLocks_, st.st_dev, st.st_ino)) {
                port.holder = processDescription(system_, *locker);
            }
        }
        port.console = isSystemConsole(system_, name);
    }

    std::vector<SurveyedPort> kernelDevices() const {
        std::vector<std::string> names = namesIn(system_.sys + "/class/tty");
        // Names with different stems compare as plain text, which puts ttyACM before ttyUSB.
        std::sort(names.begin(), names.end(), numberedBefore);
        std::vector<SurveyedPort> adapters;
        // Kept in a list of their own because the sorted names have ttyS before ttyUSB, while the
        // survey tells the adapters first.
        std::vector<SurveyedPort> uarts;
        for (const std::string& name : names) {
            const std::string folder = system_.sys + "/class/tty/" + name;
            SurveyedPort port;
            port.path = "/dev/" + name;
            if (isNumbered(name, "ttyUSB") || isNumbered(name, "ttyACM")) {
                port.description = usbDescription(folder);
                describeUse(name, port);
                adapters.push_back(std::move(port));
            } else if (isNumbered(name, "ttyS")) {
                const std::optional<std::string> uart = uartDescription(folder);
                if (!uart) {
                    continue;
                }
                port.description = *uart;
                describeUse(name, port);
                uarts.push_back(std::move(port));
            }
        }
        adapters.insert(adapters.end(), uarts.begin(), uarts.end());
        return adapters;
    }

    std::vector<SurveyedPort> byIdNames() const {
        const std::string folder = system_.dev + "/serial/by-id";
        std::vector<std::string> names = namesIn(folder);
        std::sort(names.begin(), names.end(), numberedBefore);
        std::vector<SurveyedPort> ports;
        for (const std::string& name : names) {
            std::error_code error;
            // An entry that is not a link, or that vanished since the folder was read, sets the
            // error and is left out.
            const std::filesystem::path target =
                std::filesystem::read_symlink(folder + "/" + name, error);
            if (error) {
                continue;
            }
            SurveyedPort port;
            port.path = "/dev/serial/by-id/" + name;
            port.device = byIdTarget(target.string());
            // Lock files and sysfs go by the kernel's name, so the use is looked up for "ttyUSB0",
            // not for the by-id name.
            describeUse(std::filesystem::path(port.device).filename().string(), port);
            ports.push_back(std::move(port));
        }
        return ports;
    }

  private:
    const SystemPaths& system_;
    const User& user_;
    std::string procLocks_;
};

}  // namespace

User currentUser() {
    User user;
    user.uid = getuid();
    // A size of 0 asks only for the number of groups.
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        user.groups.resize(static_cast<std::size_t>(count));
        // The second call may return fewer groups than the first counted, or -1 on failure; the
        // list is cut to what was really filled in, down to nothing.
        user.groups.resize(
            static_cast<std::size_t>(std::max(0, getgroups(count, user.groups.data()))));
    }
    // getgroups need not include the primary group. A duplicate does no harm, as accessOf only
    // searches the list.
    user.groups.push_back(getgid());
    return user;
}

// For a node of mode 0660 and group 20, a member of group 20 gets 0660 >> 3, whose low bits are 6:
// Allowed. Another user gets the others' bits, 0, but the group's bits would do: JoinGroup with
// 20. With mode 0600 the group's bits are 0 too: Denied.
Access accessOf(const std::optional<NodeModes>& node, const User& user) {
    if (!node) {
        return {Access::Kind::NoNode, 0};
    }
    // Root passes whatever the mode bits say.
    if (user.uid == 0) {
        return {Access::Kind::Allowed, 0};
    }
    constexpr mode_t kReadWrite = 06;
    const bool owner = node->owner == user.uid;
    const bool member =
        std::find(user.groups.begin(), user.groups.end(), node->group) != user.groups.end();
    // The system looks at one class only: the owner's bits for the owner, the group's for a
    // member, the others' for everyone else.
    const mode_t granted = owner ? node->mode >> 6 : member ? node->mode >> 3 : node->mode;
    if ((granted & kReadWrite) == kReadWrite) {
        return {Access::Kind::Allowed, 0};
    }
    // Joining helps only someone now judged by the others' bits. The owner stays bound to the
    // owner's bits, and a member already has the group's.
    if (!owner && !member && ((node->mode >> 3) & kReadWrite) == kReadWrite) {
        return {Access::Kind::JoinGroup, node->group};
    }
    return {Access::Kind::Denied, 0};
}

std::optional<std::string> uartName(int type) {
    // The numbers of the kernel's serial core (PORT_8250 ...).
    static const char* const kNames[] = {
        nullptr, "8250",     "16450",  "16550", "16550A", "Cirrus", "16650",    "16650V2",
        "16750", "Startech", "16C950", "16654", "16850",  "RSA",    "NS16550A", "XScale",
    };
    // Also keeps the null entry at index 0 from being turned into a string.
    if (type <= 0) {
        return std::nullopt;
    }
    if (static_cast<std::size_t>(type) < std::size(kNames)) {
        return kNames[type];
    }
    // The table names types 1 to 15; 16 becomes "type 16".
    return "type " + std::to_string(type);
}

std::string adapterName(std::string_view manufacturer, std::string_view product,
                        std::string_view vendorId, std::string_view productId) {
    // Appended piece by piece: GCC 12 sees a false overlap (-Wrestrict) at -O3 in chains of +.
    std::string name;
    if (product.empty()) {
        name = "USB adapter";
        if (!vendorId.empty()) {
            name.append(" ").append(vendorId).append(":").append(productId);
        }
    } else {
        name = product;
        // An empty manufacturer is found in any product, so the product then stands alone here
        // too.
        if (product.find(manufacturer) != std::string_view::npos) {
            return name;
        }
    }
    // Reached without a product as well: "USB adapter 0403:6001 (FTDI)".
    if (!manufacturer.empty()) {
        name.append(" (").append(manufacturer).append(")");
    }
    return name;
}

// Splits each name into a stem and its trailing digits, and compares the digits only when the
// stems agree and both names have some; otherwise plain text order holds.
bool numberedBefore(std::string_view a, std::string_view b) {
    const auto split = [](std::string_view name) {
        std::size_t digits = name.size();
        while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') {
            --digits;
        }
        return std::pair{name.substr(0, digits), name.substr(digits)};
    };
    const auto [stemA, numberA] = split(a);
    const auto [stemB, numberB] = split(b);
    if (stemA != stemB || numberA.empty() || numberB.empty()) {
        return a < b;
    }
    // The longer run of digits counts as the larger number: "2" comes before "10" as 1 < 2. Equal
    // lengths compare as text, "10" before "12". Nothing is converted, so a long number cannot
    // overflow.
    if (numberA.size() != numberB.size()) {
        return numberA.size() < numberB.size();
    }
    return numberA < numberB;
}

// An adapter with a by-id link is listed twice, under that name and under its kernel name; the
// link's device field ties the two together.
std::vector<SurveyedPort> surveyPorts(const SystemPaths& system, const User& user) {
    const Surveyor surveyor(system, user);
    std::vector<SurveyedPort> ports = surveyor.byIdNames();
    std::vector<SurveyedPort> devices = surveyor.kernelDevices();
    ports.insert(ports.end(), devices.begin(), devices.end());
    return ports;
}

}  // namespace frg
