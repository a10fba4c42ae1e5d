/*
 * Builds the --help text from sections wrapped by hand and one computed part, the usage lines.
 * synopsis() holds an unwrapped string for each way of running the program, usageLines breaks
 * those at 80 columns, and usageText joins the result with the sections for serve, scan and
 * report. The scan section takes in the text of scanExtrasUsageText. Nothing here reads the
 * options' real defaults or limits, so a number in the text has to be changed by hand along with
 * the code that applies it.
 */
#include "cli/usage.h"

#include "cli/scan_extras.h"

namespace frg {
namespace {

// Where a usage line goes on when it is wrapped: below "send", "serve" or "scan".
constexpr std::size_t kContinuation = 30;

// Ends with a single line end, as the scan and report sections do; usageText adds the blank lines
// between them. The options shared with scan are only named here and explained there, so dropping
// one from scan's section would leave this text pointing at nothing.
std::string serveUsageText() {
    return "serve, for other radio programs: takes the network rig-control protocol (as the\n"
           "common rig-control daemon speaks it, on TCP) and tunes the receiver for them.\n"
           "  --port 1|2          the serial port, as at the port question (needed)\n"
           "  --range 1|2|3       the frequency range (needed); clients give the signal's\n"
           "                      frequency in Hz, the converter's translation is applied\n"
           "  --listen [ADDR:]PORT  where to listen (default 127.0.0.1:4532; IPv6 in\n"
           "                      brackets, [::1]:4532); another than a loopback address\n"
           "                      lets anyone who reaches it tune the receiver\n"
           "  --http [ADDR:]PORT  also serve a web page that tunes the receiver, at\n"
           "                      http://ADDR:PORT/ (default address 127.0.0.1; IPv4)\n"
           "  --http-host NAME    a name the page may be reached by besides addresses,\n"
           "                      localhost and this machine's name (repeatable)\n"
           "  --max-clients N     clients at once, and pages at once (default 64)\n"
           "  --tune MHZ          tune to this frequency at the start, so that clients that\n"
           "                      read the frequency first get an answer\n"
           "  --mode WORD         set this mode at the start (the words of send's mode)\n"
           "  --verbose           log connections, requests, replies and bytes sent\n"
           "  --scan CHANNELS, --search FROM TO STEP --mode WORD  scan as scan does, from\n"
           "                      the start, beside the clients (not with --tune, nor\n"
           "                      --mode with --scan); a taken tuning or mode request\n"
           "                      stops it, \\scan VFO 0 (g VFO 0) goes on, g STOP 0 stops\n"
           "  --squelch-line, --squelch-open, --settle, --resume, --dwell, --log,\n"
           "  --priority, --priority-mode, --priority-interval, --lockouts, --store,\n"
           "  --on-open, --on-close  as for scan; --squelch-line alone also serves \\get_dcd\n";
}

// The lines from scanExtrasUsageText land between --verbose and the keys. That call is also what
// makes the + valid: it gives a std::string, while two bare literals can't be added.
std::string scanUsageText() {
    return "scan, for scanning from the computer: tunes each channel in turn and stays on a\n"
           "busy one while the receiver's squelch output, wired to a modem-status input,\n"
           "says it is open; activity to standard output, one line per busy period.\n"
           "  CHANNELS         a channel list: FREQUENCY MODE [skip|priority] [NAME...] a\n"
           "                   line, or a CHIRP CSV export\n"
           "  --search FROM TO STEP  step across a band instead (MHz), with --mode\n"
           "  --mode WORD      the mode of a search's channels, as for send\n"
           "  --port 1|2, --range 1|2|3  as for send (every range tunes in 100 Hz steps)\n"
           "  --squelch-line dcd|cts|dsr|ri|none  the input (default dcd); cts and dsr only\n"
           "                   with --no-handshake; none sweeps without stopping\n"
           "  --squelch-open asserted|negated  how an open squelch shows (default asserted)\n"
           "  --settle MS      after the command has left the line (default 30)\n"
           "  --resume MS      after a busy channel has gone quiet (default 2000)\n"
           "  --dwell MS       on each channel with --squelch-line none (default 200)\n"
           "  --passes N       end after N passes (default: until q or Ctrl+C)\n"
           "  --log FILE       activity to FILE instead of standard output\n"
           "  --verbose        tell on standard error how the squelch line is followed\n" +
           scanExtrasUsageText() +
           "  keys (when standard error is a terminal): space holds and resumes, l locks the\n"
           "  channel out, q or Ctrl+C ends\n";
}

// Adjacent literals are joined as they stand, so each printed line needs its own line end; without
// it the next one would run on behind it.
std::string reportUsageText() {
    return "report, for what a scan heard: reads scan logs (standard input without LOG, or\n"
           "for -) and prints a line per channel heard, busiest first: its busy periods,\n"
           "seconds open, their share of the time it was scanned, the longest period and\n"
           "when it was last heard; then the busiest hours of the day. Text on a terminal,\n"
           "else TSV with a header line.\n"
           "  --since WHEN, --until WHEN  only that time: 2026-12-21 or 2026-12-21T22:00,\n"
           "                   local time unless an offset follows (+01:00, Z)\n"
           "  --format text|tsv  the report's form whatever standard output is\n"
           "  --svg FILE       the occupancy picture: time across, a row per channel heard\n"
           "  --rtl-power FILE  a search's occupancy as rtl_power CSV rows, a row a minute\n"
           "  --list FILE      the channels heard as a channel list for scan\n"
           "  --chirp FILE     the channels heard as CHIRP CSV\n";
}

// The usage lines wrapped at 80 columns, between the groups in brackets, each continuation
// below the first word after the program's word.
std::string usageLines() {
    std::string text;
    bool first = true;
    for (const std::string& line : synopsis()) {
        // Both prefixes are seven characters long, so the first words line up, and a column of 7
        // further down means that no word has been written yet.
        std::string out = first ? "Usage: " : "  or:  ";
        first = false;
        std::size_t column = out.size();
        // Counts the open brackets, so that a group with another inside it stays whole: over
        // [--listen [ADDR:]PORT] it goes 1, 2, 1, 0. It is unsigned, so the brackets of a synopsis
        // line must balance.
        std::size_t depth = 0;
        std::size_t start = 0;
        // Goes one step past the last character: at i == line.size() the tests below all fail, so
        // the last word is written without a blank after it.
        for (std::size_t i = 0; i <= line.size(); ++i) {
            if (i < line.size() && line[i] == '[') {
                ++depth;
            } else if (i < line.size() && line[i] == ']') {
                --depth;
            }
            // Only a blank outside brackets, or the end of the line, ends a word. An option
            // without brackets is therefore a separate word from its value, and a line may break
            // between --range and 1|2|3.
            if (i < line.size() && (line[i] != ' ' || depth > 0)) {
                continue;
            }
            const std::string word = line.substr(start, i - start);
            // Steps over the blank. Words are expected to be one blank apart: a second one would
            // make an empty word and leave an extra space in the output.
            start = i + 1;
            // The 1 is the blank before the word. In the send line column is 70 after [--dry-run],
            // and 70 + 1 + 11 for [--verbose] makes 82, so that word moves down and column becomes
            // 30, then 41. In the first serve line [--listen [ADDR:]PORT] makes 57 + 1 + 22 = 80,
            // which still fits. Up to the continuation column a break would gain no room, so none
            // is made. No word is split, so one longer than 50 characters would run past column
            // 80.
            if (column > kContinuation && column + 1 + word.size() > 80) {
                out += "\n" + std::string(kContinuation, ' ');
                column = kContinuation;
            } else if (column > 7) {
                // Not reached for the first word, whose prefix already ends in a blank, nor after
                // a break, where the indentation separates the words.
                out += ' ';
                ++column;
            }
            out += word;
            column += word.size();
        }
        text += out + "\n";
    }
    return text;
}

}  // namespace

// The list is built at the first call and shared by later ones, so callers can hold the reference
// without copying.
const std::vector<std::string>& synopsis() {
    // A comma ends an entry, and pieces without one between them become a single string, so a
    // piece that is continued keeps a blank at its end. A dropped comma would quietly merge two
    // ways of running the program into one usage line. The first entry is the one that gets the
    // "Usage:" prefix.
    static const std::vector<std::string> lines = {
        "frg9600 [OPTION]...",
        "frg9600 [OPTION]... send [--port 1|2] --range 1|2|3 [--dry-run] [--verbose] [COMMAND]...",
        "frg9600 ports",
        "frg9600 [OPTION]... serve --port 1|2 --range 1|2|3 [--listen [ADDR:]PORT] "
        "[--http [ADDR:]PORT] [--http-host NAME]... [--max-clients N] [--tune MHZ] "
        "[--mode WORD] [--verbose]",
        "frg9600 [OPTION]... serve --port 1|2 --range 1|2|3 [SERVE-OPTION]... --scan CHANNELS "
        "[SCAN-OPTION]...",
        "frg9600 [OPTION]... serve --port 1|2 --range 1|2|3 [SERVE-OPTION]... --search FROM TO "
        "STEP --mode WORD [SCAN-OPTION]...",
        "frg9600 [OPTION]... scan --port 1|2 --range 1|2|3 [SCAN-OPTION]... CHANNELS",
        "frg9600 [OPTION]... scan --port 1|2 --range 1|2|3 [SCAN-OPTION]... --search FROM TO "
        "STEP --mode WORD",
        "frg9600 report [REPORT-OPTION]... [LOG]...",
    };
    return lines;
}

// Other sections lean on the one for send: serve's --mode speaks of the words of send's mode, and
// scan's --mode, --port and --range say "as for send", so rewording that section touches them too.
// Among the exit statuses, 128+N gives 130 for Ctrl+C because SIGINT is signal 2.
std::string usageText() {
    return usageLines() +
           "Remote control of an FRG-9600 receiver over a serial port.\n"
           "\n"
           "The program asks for the port (1 or 2) and the frequency range, then shows the\n"
           "control screen: U L A F N W set the mode, E enters a frequency, Q quits.\n"
           "Ctrl+C ends the program at once, Ctrl+Z suspends it.\n"
           "\n"
           "send, for scripts: sends the commands to the receiver without a screen, in\n"
           "order, or with no COMMAND one command per line from standard input ('#' starts\n"
           "a comment).\n"
           "  mode usb|lsb|am-wide|am-narrow|fm-wide|fm-narrow\n"
           "  tune FREQUENCY   in MHz, as typed in the range's frequency entry (range 2 and\n"
           "                   3 through their converters), for example tune 14.2345\n"
           "  --port 1|2       the port, as at the port question (needed unless --dry-run)\n"
           "  --range 1|2|3    the frequency range, as at the range menu (needed)\n"
           "  --dry-run        open nothing; print each command's bytes and meaning\n"
           "  --verbose        print the same while sending\n"
           "\n" +
           serveUsageText() + "\n" + scanUsageText() +
           "\n"
           "ports: lists the serial ports, one per line: each /dev/serial/by-id name with\n"
           "its device, the ttyACM and ttyUSB adapters with their names, the ttyS ports\n"
           "that have a UART; for each whether you may open it (else the group to join),\n"
           "whether it is in use and by whom, and whether it is the system console. Opens\n"
           "none of them.\n"
           "\n" +
           reportUsageText() +
           "\n"
           "Options:\n"
           "  --com1 PATH     device for port 1, instead of $FRG9600_COM1\n"
           "  --com2 PATH     device for port 2, instead of $FRG9600_COM2\n"
           "  --no-handshake  for interfaces wired without DSR and CTS: wait for neither,\n"
           "                  no hardware flow control (DTR and RTS are still raised)\n"
           "  -h, --help      show this help and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "Environment:\n"
           "  FRG9600_COM1       device for port 1 (default /dev/ttyS0)\n"
           "  FRG9600_COM2       device for port 2 (default /dev/ttyS1)\n"
           "  FRG9600_HANDSHAKE  'none' as --no-handshake, or 'hardware' (the default)\n"
           "  FRG9600_LOCK_DIR   folder of the UUCP lock files (default /run/lock)\n"
           "  TZ                 time zone of the clock line and of report's --since and\n"
           "                     --until, for example TZ=UTC\n"
           "\n"
           "Exit status: 0 after Q (or once send has sent everything, scan has ended, report\n"
           "has written everything),\n"
           "1 after a failure,\n"
           "2 for bad arguments or a bad command,\n"
           "128+N after signal N (130 after Ctrl+C).\n";
}

}  // namespace frg
