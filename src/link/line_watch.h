// Waiting for a change of one modem-status input instead of looking at it again and again,
// where the device's driver can wait for one (TIOCMIWAIT: the 8250 UART's, most USB
// adapters'). A pseudo-terminal and some drivers cannot; their callers sample the line.
#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>

namespace frg {

// The modem-status inputs, each on its own.
enum class ModemLine { Dcd, Ri, Cts, Dsr };

// While it exists, its descriptor becomes readable whenever `line` of a serial device may have
// changed; the owner's loop waits on it beside its other descriptors, then reads it empty
// (takeChanges) and looks at the line itself. A thread of its own makes only the driver's wait,
// every signal blocked in it, so that the program's signals, keys and time-outs are still seen
// at once by the loop alone.
//
// The driver counts each input's changes (TIOCGICOUNT): the count read before each wait tells a
// change that came between two waits, which the wait itself would miss. One that comes in the
// instant between that read and the start of the driver's wait is told only by the next change:
// whoever relies on the watch still looks at the line now and then.
class ModemLineWatch {
  public:
    // Starts watching `line` of the serial device open at `fd`, which must stay open while the
    // watch exists; nothing when the device's driver counts no changes of its inputs (then it
    // cannot wait for one either). The first change told is one after this call.
    static std::unique_ptr<ModemLineWatch> start(int fd, ModemLine line);
    // Stops the thread, wherever it is, and waits for it.
    ~ModemLineWatch();
    ModemLineWatch(const ModemLineWatch&) = delete;
    ModemLineWatch& operator=(const ModemLineWatch&) = delete;

    // Readable once the line may have changed since the last takeChanges.
    int descriptor() const { return wake_; }
    // Reads the descriptor empty. Answers whether the watch still works: false once the
    // driver's wait has failed (the device went away, or it answers the wait at once without a
    // change), after which nothing more is told and the caller samples the line instead.
    bool takeChanges();

  private:
    ModemLineWatch(int fd, int bit, int wake, int count);
    static void* watch(void* self);
    void tell();

    const int fd_;
    const int bit_;  // TIOCM_CD, TIOCM_RI, TIOCM_CTS or TIOCM_DSR
    const int wake_;
    int count_;  // the line's changes as last told; the thread's own
    std::atomic<bool> failed_{false};
    pthread_t thread_{};
    bool running_ = false;
};

}  // namespace frg
