// The end-to-end harness: the real program and the simulator run on pseudo-terminals, their
// output read, their endings waited for.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "process_stats.h"

namespace frg::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// libvterm calls this for each change of a terminal property, with the flag registered beside the
// callbacks as `user`. Answering 1 accepts the properties that are not looked at here too.
int settingCallback(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
        *static_cast<bool*>(user) = value->boolean != 0;
    }
    return 1;
}

// Answers the palette index, or -1 for the terminal's default colour. The default is tested first
// because libvterm marks it with a flag beside the colour's kind, so a default colour still
// carries a value of its own.
int colourIndex(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return -1;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        return colour.indexed.idx;
    }
    return -2;  // direct colour: never sent by the program
}

// The words as execv takes them: pointers into `words`, then a null pointer.
std::vector<char*> argvOf(std::vector<std::string>& words) {
    // The pointers hold only while `words` is neither changed nor destroyed, so the caller keeps
    // it alive until execv.
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Waits up to `wait` for `fd` to become readable, then hands everything it has to `take`.
// Answers whether it became readable.
bool readWhatComes(int fd, milliseconds wait,
                   const std::function<void(const char*, std::size_t)>& take) {
    // poll also reports a hang-up or an error without being asked, so the answer can be true
    // although `take` was given nothing.
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) {
        return false;
    }
    char buffer[16384];
    // Reads on until a read yields nothing, which is why `fd` must be non-blocking: a blocking one
    // would hang here once the data ran out.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        take(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string programPath() {
    const char* copy = std::getenv("FRG9600_TEST_PROGRAM");
    return copy != nullptr ? copy : FRG9600_PROGRAM;
}
// One directory serves the whole test process: made at the first call, shared by the programs
// started here so that their locks meet, and removed when the process exits normally.
const std::string& lockDirectory() {
    static const TemporaryDirectory locks;
    return locks.path();
}
std::string simulatorPath() {
    const char* copy = std::getenv("FRG9600_TEST_SIMULATOR");
    return copy != nullptr ? copy : FRG9600_SIMULATOR;
}

SerialFarEnd::SerialFarEnd() {
    int slave = -1;
    char name[256];
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty");
    }
    path_ = name;
    // Holding the slave keeps reads at the master working between program runs.
    holdSlave_ = slave;
    // Raw mode keeps the terminal layer from echoing, translating line ends or acting on control
    // characters, so that bytes of any value pass unchanged.
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // drain reads until nothing is left and offer answers 0 when there is no room; both would
    // block without this.
    fcntl(master_, F_SETFL, O_NONBLOCK);
    // The program under test must not inherit the far end, or closing it here would not
    // close it.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(holdSlave_, F_SETFD, FD_CLOEXEC);
}

SerialFarEnd::~SerialFarEnd() {
    close();
    if (holdSlave_ >= 0) {
        ::close(holdSlave_);
    }
}

// Can be called again, as the destructor does. With the master at -1, offer answers 0, drain reads
// nothing and waitForBytes gives up without waiting for its limit.
void SerialFarEnd::close() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

// May take only the first part of `bytes`. A full queue, a failed write and a closed end all
// answer 0.
std::size_t SerialFarEnd::offer(const std::vector<std::uint8_t>& bytes) {
    const ssize_t n = master_ < 0 ? -1 : ::write(master_, bytes.data(), bytes.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Sends whole chunks, so the answer can pass `total` by up to 1023 bytes: asked for 1500, with
// both chunks taken in full, it answers 2048. It is less than `total` only when the time ran out.
std::size_t SerialFarEnd::talk(std::size_t total, milliseconds limit) {
    const std::vector<std::uint8_t> chunk(1024, 0x55);
    std::size_t taken = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (taken < total && std::chrono::steady_clock::now() < deadline) {
        const std::size_t n = offer(chunk);
        taken += n;
        if (n == 0) {
            std::this_thread::sleep_for(milliseconds(2));
        }
    }
    return taken;
}

void SerialFarEnd::drain() {
    if (master_ < 0) {
        return;
    }
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        bytes_.insert(bytes_.end(), buffer, buffer + n);
    }
}

const std::vector<std::uint8_t>& SerialFarEnd::bytes() {
    drain();
    return bytes_;
}

// `count` is the total received since this end was made, not the number still to come. Draining
// comes before the check of the deadline, so a limit of 0 still sees what has already arrived.
bool SerialFarEnd::waitForBytes(std::size_t count, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        drain();
        if (bytes_.size() >= count) {
            return true;
        }
        if (Clock::now() >= deadline || master_ < 0) {
            return false;
        }
        pollfd fd{master_, POLLIN, 0};
        poll(&fd, 1, 20);
    }
}

namespace {

// The shell of ProgramRun::Options::jobControl, in the terminal's session: starts the program
// in a process group of its own in the foreground, tells `report` its pid, and acts as a shell
// does when it stops. Never returns.
[[noreturn]] void runAsJob(char* const argv[], int report) {
    // Holds the program back until its group owns the terminal. If it ran sooner, it could use the
    // terminal from the background and be stopped by SIGTTIN or SIGTTOU.
    int sync[2];
    if (pipe(sync) != 0) {
        _exit(126);
    }
    // The fork comes before SIGTTOU is ignored below, because an ignored signal stays ignored
    // across exec and the program would inherit that.
    const pid_t program = fork();
    if (program == 0) {
        // With its own copy of the write end closed, the child's read ends if the shell dies
        // before giving the word, instead of waiting for ever.
        close(sync[1]);
        setpgid(0, 0);
        char go = 0;
        if (read(sync[0], &go, 1) != 1) {
            _exit(126);
        }
        close(sync[0]);
        execv(argv[0], argv);
        _exit(127);
    }
    close(sync[0]);
    // Taking the terminal back from a job means calling tcsetpgrp from the background.
    signal(SIGTTOU, SIG_IGN);
    // The child makes the same call. Whichever process runs first, the group exists by the time
    // tcsetpgrp names it.
    setpgid(program, program);
    tcsetpgrp(STDIN_FILENO, program);
    if (write(sync[1], "g", 1) != 1 || write(report, &program, sizeof program) < 0) {
        _exit(126);
    }
    close(sync[1]);
    close(report);
    for (;;) {
        int status = 0;
        // WUNTRACED makes waitpid return for a stop as well, so whatever passes the two tests
        // below is a stopped program, not an ended one.
        if (waitpid(program, &status, WUNTRACED) != program) {
            _exit(126);
        }
        if (WIFEXITED(status)) {
            _exit(WEXITSTATUS(status));
        }
        // Passes a death by signal on as a shell does, as an ordinary exit with 128 plus the
        // signal: 143 for SIGTERM. Under job control reap therefore sets that status but leaves
        // endingSignal_ at 0.
        if (WIFSIGNALED(status)) {
            _exit(128 + WTERMSIG(status));
        }
        tcsetpgrp(STDIN_FILENO, getpgrp());
        const char stopped[] = "\r\n[1]+  Stopped                 frg9600\r\n$ ";
        if (write(STDOUT_FILENO, stopped, sizeof stopped - 1) < 0) {
            _exit(126);
        }
        // Whole lines, as a shell reads them.
        for (std::string line;;) {
            // One byte at a time, so that keys typed after the line stay in the terminal for the
            // program.
            char c = 0;
            if (read(STDIN_FILENO, &c, 1) != 1) {
                _exit(126);
            }
            if (c != '\n') {
                line += c;
            } else if (line == "fg") {
                break;
            } else {
                line.clear();
            }
        }
        // The terminal is handed over before the job is woken; the other way round it could be
        // stopped again at its first read. The negative pid continues the whole group.
        tcsetpgrp(STDIN_FILENO, program);
        kill(-program, SIGCONT);
    }
}

}  // namespace

ProgramRun::ProgramRun(const Options& options)
    : rows_(options.rows), columns_(options.columns), emulateScreen_(options.emulateScreen) {
    // The size reported to the program may differ from rows_ and columns_, which remain the size
    // of the emulated screen.
    winsize size{};
    size.ws_row =
        static_cast<unsigned short>(options.reportedSize ? options.reportedSize->first : rows_);
    size.ws_col =
        static_cast<unsigned short>(options.reportedSize ? options.reportedSize->second : columns_);
    // A given `command` is run as it stands, and `arguments` is then not used.
    std::vector<std::string> args = options.command;
    if (args.empty()) {
        args = {programPath()};
        args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    }
    int report[2] = {-1, -1};
    if (options.jobControl && pipe(report) != 0) {
        throw std::runtime_error("pipe");
    }
    // Asked for before the fork. If the first call came in the child, the directory would be known
    // to the child alone, and after exec nothing would remove it.
    const std::string locks = lockDirectory();
    char slave[256];
    pid_ = forkpty(&master_, slave, nullptr, &size);
    if (pid_ < 0) {
        throw std::runtime_error("forkpty");
    }
    if (pid_ == 0) {
        // Crash signals sent by the tests leave no core files behind.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Never the machine's own serial ports: a port the test did not map goes nowhere.
        setenv("FRG9600_COM1", "/nonexistent/frg9600-test-com1", 1);
        setenv("FRG9600_COM2", "/nonexistent/frg9600-test-com2", 1);
        setenv("FRG9600_LOCK_DIR", locks.c_str(), 1);
        setenv("TERM", options.term.c_str(), 1);
        const char* terminfo = std::getenv("FRG9600_TEST_TERMINFO");
        setenv("TERMINFO_DIRS",
               (std::string(terminfo != nullptr ? terminfo : FRG9600_TEST_TERMINFO) +
                ":/etc/terminfo:/lib/terminfo:/usr/share/terminfo")
                   .c_str(),
               1);
        // Comes after the settings above so that a test can replace any of them, as optionsOn does
        // to map FRG9600_COM1 to a far end.
        for (const auto& [name, value] : options.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (!options.standardError.empty()) {
            const int err =
                ::open(options.standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err < 0 || dup2(err, STDERR_FILENO) < 0) {
                _exit(126);
            }
            ::close(err);
        }
        if (options.withoutStandardError) {
            ::close(STDERR_FILENO);
        }
        std::vector<char*> argv = argvOf(args);
        if (options.jobControl) {
            close(report[0]);
            runAsJob(argv.data(), report[1]);
        }
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers copied from the test
        // process, which would otherwise remove the lock directory the other programs share.
        _exit(127);
    }
    slavePath_ = slave;
    programPid_ = pid_;
    if (options.jobControl) {
        // Under job control pid_ is the shell, so the program's own pid has to come through the
        // pipe. Our write end is closed first, so that the read ends if the shell dies without
        // reporting; programPid_ then stays the shell's.
        close(report[1]);
        pid_t program = -1;
        if (read(report[0], &program, sizeof program) == sizeof program) {
            programPid_ = program;
        }
        close(report[0]);
    }
    fcntl(master_, F_SETFL, O_NONBLOCK);
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps a pointer to this table and no copy, so it has to outlive every screen that
    // uses it. What differs between runs is the user pointer, here the run's own cursorVisible_.
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = settingCallback;
    vterm_screen_set_callbacks(screen_, &callbacks, &cursorVisible_);
    // With the alternate screen on, a program that used it would lose its last screen here.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    // The program may be running already, but its output waits in the terminal until pump reads
    // it, so this text is on the screen first.
    vterm_input_write(vt_, options.shellScreen.data(), options.shellScreen.size());
}

ProgramRun::~ProgramRun() {
    if (!status_ && pid_ > 0) {
        // Killing the shell alone would leave its job running. Only pid_ is a child of this
        // process, so it is the only one waited for.
        if (programPid_ != pid_) {
            kill(programPid_, SIGKILL);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
    vterm_free(vt_);
}

void ProgramRun::send(std::string_view keys) {
    std::size_t done = 0;
    while (done < keys.size()) {
        const ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            // The terminal has no room for more keys at present. Reading the program's output
            // meanwhile lets a program that is blocked on writing go on and take them.
            pump(milliseconds(5));
        }
    }
}

void ProgramRun::pump(milliseconds wait) {
    if (master_ < 0) {
        // After hangUp there is nothing to read, but the time is still spent, so that loops built
        // on pump do not spin.
        std::this_thread::sleep_for(wait);
        return;
    }
    if (!readWhatComes(master_, wait, [&](const char* bytes, std::size_t n) {
            // One time is kept for each read, which may bring up to 16384 bytes, not for each
            // byte. With emulateScreen_ off the output is still recorded, but the screen does not
            // follow it.
            outputBytes_ += n;
            output_.append(bytes, n);
            outputTimes_.push_back(Clock::now());
            if (emulateScreen_) {
                vterm_input_write(vt_, bytes, n);
            }
        })) {
        return;
    }
    // Answers to the terminal's queries go back to the program.
    char reply[256];
    while (const std::size_t n = vterm_output_read(vt_, reply, sizeof reply)) {
        if (::write(master_, reply, n) < 0) {
            break;
        }
    }
}

// Looks without waiting and records the ending once. After waitpid has collected the child its pid
// may be given to another process, so status_ bars a second look.
void ProgramRun::reap() {
    if (status_ || pid_ <= 0) {
        return;
    }
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        // A program killed by SIGSEGV gives status 139 and signal 11, while one that exits with
        // 139 by itself gives 139 and 0.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        endingSignal_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    }
}

// Output is taken in before each test of `done`, and `done` is tested at least once, even with a
// limit of 0. The pump of 20 ms between tests returns early when output arrives.
bool ProgramRun::waitFor(const std::function<bool()>& done, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        pump(milliseconds(0));
        if (done()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        pump(milliseconds(20));
    }
}

bool ProgramRun::waitForText(int row, int column, std::string_view text, milliseconds limit) {
    return waitFor(
        [&] {
            // Columns count from 1, so column 26 is offset 25. A text that would run past the
            // right edge does not match, because substr cuts it there.
            return rowText(row).substr(static_cast<std::size_t>(column - 1), text.size()) == text;
        },
        limit);
}

// Positions count from 1, libvterm's from 0. Each cell becomes exactly one char, an empty one a
// space, so an offset in rowText is the column less one.
ScreenCell ProgramRun::cell(int row, int column) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    ScreenCell out;
    out.text = c.chars[0] == 0 ? " " : std::string(1, static_cast<char>(c.chars[0]));
    out.foreground = colourIndex(c.fg, true);
    out.background = colourIndex(c.bg, false);
    out.bold = c.attrs.bold != 0;
    out.blink = c.attrs.blink != 0;
    return out;
}

std::string ProgramRun::rowText(int row) {
    std::string text;
    for (int column = 1; column <= columns_; ++column) {
        text += cell(row, column).text;
    }
    return text;
}

// Each row takes columns_ + 1 characters with its newline. On 80 columns row 4 starts at offset
// 243, which withoutClock relies on.
std::string ProgramRun::screenText() {
    std::string text;
    for (int row = 1; row <= rows_; ++row) {
        text += rowText(row) + "\n";
    }
    return text;
}

std::optional<int> ProgramRun::waitExit(milliseconds limit) {
    // waitFor keeps reading the output, since a program blocked on a full terminal would not get
    // to its end. An empty answer means it was still running at the limit.
    waitFor(
        [&] {
            reap();
            return status_.has_value();
        },
        limit);
    // Picks up what was written between the last read and the exit.
    pump(milliseconds(50));
    return status_;
}

void ProgramRun::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    // The emulator changes size before the program hears of it, so that a redraw for the new size
    // lands on a screen of that size.
    vterm_set_size(vt_, rows, columns);
    reportSize(rows, columns);
}

// The kernel sends SIGWINCH to the terminal's foreground group when the size differs from the old
// one. The emulated screen keeps its size; resize changes both.
void ProgramRun::reportSize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
}

void ProgramRun::signal(int signal) {
    kill(programPid_, signal);
}

// Unlike waitExit this leaves the output unread, so a program with more to write than the terminal
// holds can stay blocked until the limit.
std::optional<int> ProgramRun::waitExitUnread(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!status_ && Clock::now() < deadline) {
        reap();
        std::this_thread::sleep_for(milliseconds(5));
    }
    reap();
    return status_;
}

char ProgramRun::processState() const {
    std::ifstream stat("/proc/" + std::to_string(programPid_) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The state letter follows the command name, which stands in brackets and may hold brackets or
    // spaces itself, so the last one is searched for. In "12 (a) b) S 1" the S is two places after
    // it. Answers 0 when there is no such entry, as for a process already collected.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos || end + 2 >= text.size()) {
        return 0;
    }
    return text[end + 2];
}

long ProgramRun::peakMemoryKiB() const {
    return peakResidentKiB(programPid_);
}

termios ProgramRun::terminalModes() const {
    termios modes{};
    // O_NOCTTY keeps this from becoming the test process's own controlling terminal. If the open
    // fails, the modes come back all zero.
    const int slave = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        tcgetattr(slave, &modes);
        close(slave);
    }
    return modes;
}

std::string ProgramRun::terminalPath() const {
    return slavePath_;
}

void ProgramRun::hangUp() {
    ::close(master_);
    master_ = -1;
}

SimulatorRun::SimulatorRun(const std::vector<std::string>& arguments) {
    int ends[2];
    // With close-on-exec on both ends, the simulator keeps only the copy that dup2 puts on its
    // standard output.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    std::vector<std::string> args{simulatorPath()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const std::string locks = lockDirectory();
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork");
    }
    if (pid_ == 0) {
        dup2(ends[1], STDOUT_FILENO);
        setenv("FRG9600_LOCK_DIR", locks.c_str(), 1);
        std::vector<char*> argv = argvOf(args);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(ends[1]);
    output_ = ends[0];
    fcntl(output_, F_SETFL, O_NONBLOCK);
    // Room for a long run's report between two looks at it, so that the simulator, whose
    // pace is measured, never waits on its output.
    fcntl(output_, F_SETPIPE_SZ, 1 << 20);
}

SimulatorRun::~SimulatorRun() {
    if (running()) {
        // The simulator is asked to end and killed only if it is still there after 2 seconds.
        // waitExit reads its output meanwhile, so a last report cannot block it.
        kill(pid_, SIGTERM);
        if (!waitExit(milliseconds(2000))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    closeOutput();
}

void SimulatorRun::take(milliseconds wait) {
    if (output_ < 0) {
        std::this_thread::sleep_for(wait);
        return;
    }
    readWhatComes(output_, wait, [&](const char* bytes, std::size_t n) { text_.append(bytes, n); });
}

const std::string& SimulatorRun::output() {
    take(milliseconds(0));
    return text_;
}

bool SimulatorRun::waitForOutput(std::string_view text, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // Searches everything printed since the start, so a text that appeared before the call matches
    // at once.
    while (output().find(text) == std::string::npos) {
        if (Clock::now() >= deadline) {
            return false;
        }
        take(milliseconds(20));
    }
    return true;
}

// A simulator that writes after this meets a broken pipe. What was read before stays available
// from output().
void SimulatorRun::closeOutput() {
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

// Also collects the ended child and keeps its status; waitExit depends on this call to learn of
// the ending.
bool SimulatorRun::running() {
    if (!status_ && pid_ > 0) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        }
    }
    return !status_;
}

std::optional<int> SimulatorRun::waitExit(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (running() && Clock::now() < deadline) {
        take(milliseconds(20));
    }
    take(milliseconds(0));
    return status_;
}

void SimulatorRun::signal(int signal) {
    kill(pid_, signal);
}

TemporaryDirectory::TemporaryDirectory() {
    // A writable array, because mkdtemp puts the chosen name in place of the X's.
    char name[] = "/tmp/frg9600-test-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        throw std::runtime_error("mkdtemp");
    }
    path_ = name;
}

TemporaryDirectory::~TemporaryDirectory() {
    // The overload with an error code does not throw for a file that cannot be removed, which in a
    // destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Finished runWithoutTerminal(const std::vector<std::string>& arguments, const std::string& input,
                            const std::map<std::string, std::string>& environment) {
    std::vector<std::string> command{programPath()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runToEnd(command, input, environment);
}

Finished runToEnd(const std::vector<std::string>& command, const std::string& input,
                  const std::map<std::string, std::string>& environment) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    std::vector<std::string> args = command;
    const std::string locks = lockDirectory();
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork");
    }
    if (pid == 0) {
        // dup2 clears close-on-exec on the copies.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        setenv("FRG9600_COM1", "/nonexistent/frg9600-test-com1", 1);
        setenv("FRG9600_COM2", "/nonexistent/frg9600-test-com2", 1);
        setenv("FRG9600_LOCK_DIR", locks.c_str(), 1);
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv = argvOf(args);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The input goes in while the output is read, so that neither side waits on the other. A
    // program that ends before it has read it all closes the pipe: the write fails with EPIPE
    // and the SIGPIPE it raises is held back here and dropped.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Blocked only after the fork, since the child would keep the blocked signal through exec.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::string_view rest = input;
    if (rest.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    Finished finished;
    // poll passes over negative descriptors, so setting an entry to -1 retires it. Empty input
    // starts out retired.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    std::string* texts[2] = {&finished.out, &finished.err};
    // Goes on until both outputs reach their end, which takes every holder of their write ends to
    // close them, not just the program.
    for (int open = 2; open > 0;) {
        poll(fds, 3, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = ::write(fds[2].fd, rest.data(), rest.size());
            if (n > 0) {
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            // EAGAIN only means that the pipe is full for now; another error ends the input early.
            // Closing is also how the program learns that its input is complete.
            if (rest.empty() || (n < 0 && errno != EAGAIN)) {
                ::close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    if (fds[2].fd >= 0) {
        ::close(fds[2].fd);
    }
    // A zero timeout takes a pending SIGPIPE without waiting. Left pending, it would be delivered
    // once the old mask returns and by default kill the test process.
    const timespec now{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    int raw = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where getrusage would add up all the children
    // collected so far.
    wait4(pid, &raw, 0, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    finished.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    finished.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    finished.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return finished;
}

ProgramRun::Options optionsOn(const SerialFarEnd& com1, const std::string& term) {
    ProgramRun::Options o;
    o.term = term;
    o.environment["FRG9600_COM1"] = com1.path();
    return o;
}

// `limit` covers only the wait for the control screen; the wait for the port question uses
// waitForText's default.
bool toControlScreen(ProgramRun& run, char range, milliseconds limit) {
    if (!run.waitForText(10, 26, "WHICH COM: PORT ? ( 1 or 2 )")) {
        return false;
    }
    run.send(std::string("1") + range);
    return run.waitForText(22, 10, "{Q} Quit", limit);
}

// Gives up with an empty answer after 50 keys, each followed by a wait of at least 100 ms: 5
// seconds or somewhat more.
std::optional<int> pressKeysUntilItEnds(ProgramRun& run) {
    std::optional<int> status;
    for (int tries = 0; tries < 50 && !status; ++tries) {
        run.send("k");
        status = run.waitExit(milliseconds(100));
    }
    return status;
}

std::string withoutClock(std::string screen) {
    // Three rows of 80 characters and a newline put the fourth row at offset 243. Blanking 80
    // characters leaves its newline, so the other rows keep their places. The screen must be 80
    // columns wide.
    screen.replace(3 * 81, 80, std::string(80, ' '));
    return screen;
}

}  // namespace frg::e2e

namespace frg::e2e {

StreamsRun::StreamsRun(const std::vector<std::string>& arguments, std::array<int, 3> streams,
                       const std::map<std::string, std::string>& environment) {
    std::vector<std::string> args{programPath()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const std::string locks = lockDirectory();
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork");
    }
    if (pid_ != 0) {
        return;
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Above every descriptor the streams could land on, so that none overwrites another.
    for (int& fd : streams) {
        // With streams {1, 0, 2}, putting 1 straight onto 0 would destroy the 0 meant for output.
        // Copies from 10 up are out of reach of the three targets.
        if (fd >= 0 && (fd = fcntl(fd, F_DUPFD, 10)) < 0) {
            _exit(126);
        }
    }
    for (int target = 0; target < 3; ++target) {
        const int fd = streams[static_cast<std::size_t>(target)];
        // A negative entry starts the program with that stream closed, which differs from one on
        // /dev/null.
        if (fd < 0) {
            ::close(target);
        } else if (dup2(fd, target) < 0) {
            _exit(126);
        }
    }
    // Drops the raised copies and whatever else was inherited, leaving the program just its
    // streams.
    closefrom(3);
    setenv("FRG9600_COM1", "/nonexistent/frg9600-test-com1", 1);
    setenv("FRG9600_COM2", "/nonexistent/frg9600-test-com2", 1);
    // Never the machine's lock directory: a program the test kills there could leave its file.
    setenv("FRG9600_LOCK_DIR", locks.c_str(), 1);
    for (const auto& [name, value] : environment) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv = argvOf(args);
    execv(argv[0], argv.data());
    _exit(127);
}

StreamsRun::~StreamsRun() {
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Reads nothing: the far ends of the streams are the caller's, and a program that fills one unread
// can stay blocked until the limit.
std::optional<int> StreamsRun::waitExit(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!status_) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            endingSignal_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
            break;
        }
        if (Clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return status_;
}

void StreamsRun::signal(int signal) {
    // Once the child has been collected its pid may belong to another process, so no signal is
    // sent then.
    if (!status_) {
        kill(pid_, signal);
    }
}

}  // namespace frg::e2e
