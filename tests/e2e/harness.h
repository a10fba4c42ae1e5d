#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace frg::e2e {

using std::chrono::milliseconds;
inline constexpr milliseconds kPatience{5000};

// The far end of a serial line: a pseudo-terminal whose slave path the program opens as COM1.
class SerialFarEnd {
  public:
    SerialFarEnd();
    ~SerialFarEnd();
    SerialFarEnd(const SerialFarEnd&) = delete;
    SerialFarEnd& operator=(const SerialFarEnd&) = delete;

    const std::string& path() const { return path_; }
    // Everything that has arrived so far.
    const std::vector<std::uint8_t>& bytes();
    // Waits until at least `count` bytes have arrived.
    bool waitForBytes(std::size_t count, milliseconds limit = kPatience);
    // Writes as much of `bytes` as the line takes now, as a far end that talks back; answers
    // how many it took.
    std::size_t offer(const std::vector<std::uint8_t>& bytes);
    // Talks back for as long as the line takes it: offers 1 KiB at a time until `total` bytes
    // have been taken or `limit` has passed; answers how many were taken. A program that reads
    // and drops what the receiver sends takes them all.
    std::size_t talk(std::size_t total, milliseconds limit = kPatience);
    // Closes the far end: the program's next write meets a dead line.
    void close();
    // The far end's descriptor, for a caller's own poll loop; reading is left to bytes().
    int fd() const { return master_; }

  private:
    void drain();
    int master_ = -1;
    int holdSlave_ = -1;
    std::string path_;
    std::vector<std::uint8_t> bytes_;
};

struct ScreenCell {
    std::string text;  // the character, " " for an empty cell
    int foreground;    // ANSI colour index, -1 for the terminal's default
    int background;
    bool bold;
    bool blink;
};

// The real frg9600 on a pseudo-terminal, its screen kept by libvterm.
class ProgramRun {
  public:
    struct Options {
        std::string term = "xterm-256color-norep";
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        int rows = 25;
        int columns = 80;
        // What the terminal shows before the program starts, as the shell left it: written
        // to the emulated terminal first, the cursor ending where the text ends.
        std::string shellScreen;
        // The size the terminal reports to the program when it is not the emulated one (an
        // emulated terminal of 65535 x 65535 would not fit in memory).
        std::optional<std::pair<int, int>> reportedSize;
        // Runs the program as a job of a small shell on the terminal, in a process group of its
        // own, so that it can be suspended (Ctrl+Z) and continued. When the program is
        // suspended the shell says "[1]+  Stopped" and reads lines until one is "fg", then
        // continues it.
        bool jobControl = false;
        // A file that standard error goes to instead of the terminal (empty: the terminal).
        std::string standardError;
        // Starts the program with standard error closed, as `2>&-` does.
        bool withoutStandardError = false;
        // Another program in frg9600's place, with its arguments (a benchmark's yardstick);
        // empty: the program under test with `arguments`.
        std::vector<std::string> command;
        // false: what the program writes is kept and timed (outputTimes) but not emulated, so
        // that reading it costs next to nothing (a benchmark's); the screen stays blank.
        bool emulateScreen = true;
    };

    explicit ProgramRun(const Options& options);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    void send(std::string_view keys);
    // Reads the terminal until `done` holds or the limit passes; answers `done()`.
    bool waitFor(const std::function<bool()>& done, milliseconds limit = kPatience);
    bool waitForText(int row, int column, std::string_view text, milliseconds limit = kPatience);
    std::string rowText(int row);
    std::string screenText();  // all rows, one per line
    ScreenCell cell(int row, int column);
    // Waits for the program to end; its exit status, or 128 + n when killed by signal n.
    std::optional<int> waitExit(milliseconds limit = kPatience);
    // As waitExit, but without reading what the program writes to the terminal meanwhile.
    std::optional<int> waitExitUnread(milliseconds limit);
    // The signal that ended the program; 0 while it runs or when it exited. (Under job control
    // the shell exits with 128 + n instead.)
    int endingSignal() const { return endingSignal_; }
    void resize(int rows, int columns);
    // Changes only the size the terminal reports, not the emulated one.
    void reportSize(int rows, int columns);
    void signal(int signal);
    // Hangs the terminal up, as a closed terminal window does.
    void hangUp();
    // The path of the program's own terminal (/dev/pts/N).
    std::string terminalPath() const;
    // The program's process (under job control not the shell's).
    pid_t pid() const { return programPid_; }
    // The program's state in /proc: 'R', 'S', 'T' (stopped), ... or 0 once it is gone.
    char processState() const;
    // The program's peak resident memory (VmHWM), in KiB.
    long peakMemoryKiB() const;
    // The terminal's modes as the program leaves them.
    termios terminalModes() const;
    // Everything the program has written to the terminal so far.
    const std::string& output() const { return output_; }
    bool cursorVisible() const { return cursorVisible_; }
    // Bytes written to the terminal so far.
    std::size_t outputBytes() const { return outputBytes_; }
    // The terminal's descriptor, for a caller's own poll loop.
    int fd() const { return master_; }
    // Reads what the program has written to the terminal, waiting up to `wait` for it.
    void pump(milliseconds wait);
    // When each read of the program's output came, in order.
    const std::vector<std::chrono::steady_clock::time_point>& outputTimes() const {
        return outputTimes_;
    }

  private:
    void reap();
    int master_ = -1;
    std::string slavePath_;
    pid_t pid_ = -1;
    pid_t programPid_ = -1;
    std::string output_;
    std::optional<int> status_;
    int endingSignal_ = 0;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_;
    int columns_;
    bool cursorVisible_ = true;
    bool emulateScreen_ = true;
    std::size_t outputBytes_ = 0;
    std::vector<std::chrono::steady_clock::time_point> outputTimes_;
};

// The real frg9600-sim, its standard output read through a pipe.
class SimulatorRun {
  public:
    explicit SimulatorRun(const std::vector<std::string>& arguments);
    ~SimulatorRun();
    SimulatorRun(const SimulatorRun&) = delete;
    SimulatorRun& operator=(const SimulatorRun&) = delete;

    // Everything it has printed so far.
    const std::string& output();
    // Waits until its output holds `text`.
    bool waitForOutput(std::string_view text, milliseconds limit = kPatience);
    // Closes the reading end of its output, as `frg9600-sim | head -1` does once head is done.
    void closeOutput();
    // Waits for it to end; its exit status, or 128 + n when killed by signal n.
    std::optional<int> waitExit(milliseconds limit = kPatience);
    bool running();
    void signal(int signal);

  private:
    void take(milliseconds wait);
    int output_ = -1;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string text_;
};

// A directory of its own under /tmp, removed with everything in it at the end.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// What a run without a terminal left: its exit status (128 + n when signal n ended it), what
// it wrote on standard output and standard error, its wall time and its processor time (user
// and system, its children's included), in milliseconds.
struct Finished {
    int status = -1;
    int signal = 0;  // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
    double wallMs = 0;
    double cpuMs = 0;
};
// Runs the program with `arguments` to its end, without a terminal: `input` on standard input,
// then its end; the ports go nowhere unless `environment` maps them.
Finished runWithoutTerminal(const std::vector<std::string>& arguments,
                            const std::string& input = {},
                            const std::map<std::string, std::string>& environment = {});
// As runWithoutTerminal, for any program: `command` is its path and arguments. Input of any
// length is written while the output is read; a program that ends before it has read it all
// is told by its status.
Finished runToEnd(const std::vector<std::string>& command, const std::string& input = {},
                  const std::map<std::string, std::string>& environment = {});

// The real frg9600 without a terminal, on the standard streams a test sets up: `streams` are
// the descriptors that become its standard input, output and error, -1 for one it starts
// without (closed). The ports go nowhere unless `environment` maps them.
class StreamsRun {
  public:
    StreamsRun(const std::vector<std::string>& arguments, std::array<int, 3> streams,
               const std::map<std::string, std::string>& environment = {});
    ~StreamsRun();
    StreamsRun(const StreamsRun&) = delete;
    StreamsRun& operator=(const StreamsRun&) = delete;

    // Waits for it to end; its exit status, or 128 + n when signal n ended it.
    std::optional<int> waitExit(milliseconds limit = kPatience);
    // The signal that ended it; 0 while it runs or when it exited.
    int endingSignal() const { return endingSignal_; }
    void signal(int signal);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    int endingSignal_ = 0;
};
// The usual run: `com1` is COM1's device (COM2 names none), the terminal is of type `term`.
ProgramRun::Options optionsOn(const SerialFarEnd& com1,
                              const std::string& term = "xterm-256color-norep");
// Answers the port question with port 1 and the range menu with `range`; whether the control
// screen came (within `limit`).
[[nodiscard]] bool toControlScreen(ProgramRun& run, char range = '1',
                                   milliseconds limit = kPatience);
// Presses a key until the program ends (the failure report drops the keys typed during its
// pause); its exit status, nothing when it does not end.
[[nodiscard]] std::optional<int> pressKeysUntilItEnds(ProgramRun& run);
// The screen as text (ProgramRun::screenText) with the clock line of range 1 (row 4) blanked:
// it moves on meanwhile.
std::string withoutClock(std::string screen);

// The paths of the program and the simulator under test: the build's, or those in
// $FRG9600_TEST_PROGRAM and $FRG9600_TEST_SIMULATOR (copies an unprivileged user can run).
std::string programPath();
std::string simulatorPath();

// The UUCP lock directory every run of the program and the simulator is given
// ($FRG9600_LOCK_DIR): one of this test process's own, so that no test writes in the machine's
// /run/lock.
const std::string& lockDirectory();

}  // namespace frg::e2e
