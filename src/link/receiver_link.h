// The receiver link: the program's one connection to the receiver, transmit only, 4800 baud 8N2,
// gated by the DSR and CTS inputs (with Handshake::None by nothing: see handshake.h). What the
// far end sends is dropped unread. Every byte handed to the link goes through its transmit
// queue (at most 512 bytes, a command queued only when all of it fits) to the device, each byte
// only while DSR and CTS are both there; a handshake missing for 1000 ms fails the sending
// with "Device timeout".
//
// Opening and closing
//   openLink           opens a port by its specification and waits up to 10 s for DSR
//   closeLink          lets what was handed over leave the line, then releases the port
//   isOpen             whether a port is open
//   modemInputs        the device's modem-status inputs now (a squelch wired to DCD)
//   watchModemInput    tells each change of one input, where the device can wait for one
//
// Sending without waiting, for a program with its own event loop (none of these sleeps)
//   hasRoomFor         whether so many more bytes fit in the queue now
//   knowsRoomFor       the same, where the room known without a look suffices
//   handOver           puts a command in the queue and passes on what may go
//   pump               passes to the device what may go now
//   pumpDeadline       when pump is to run next, if at all
//   bytesBehind        the bytes in the queue: the link's and the device's
//   allPassed          whether the link holds none of its own: all is with the device
//   lineFreeAt         when the last byte handed over leaves the line
//
// Sending and waiting, on the injected clock (a stop signal ends them with StopRequested)
//   writeByte          one byte, returning once it has passed to the device
//   sendCommand        a command's five bytes, the same way
//   sendModeCommand    the command for a mode, the same way
//   sendTuningCommand  the command for eight digits, the same way
//
// While the program waits elsewhere (WaitChore: the console's waits, a pause)
//   waitDescriptor     the receive side, for the caller's wait
//   onReadable         drops what has arrived, unread
//   checkHangUp        fails once the device has hung up
//   dueAt, onDue       pumpDeadline and pump, for the waits
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/environment.h"
#include "base/failure.h"
#include "base/wait_chore.h"
#include "link/commands.h"
#include "link/handshake.h"
#include "link/line_watch.h"
#include "link/serial_device.h"

namespace frg {

// Which device stands for each port: "COM1" is $FRG9600_COM1 (default /dev/ttyS0), "COM2" is
// $FRG9600_COM2 (default /dev/ttyS1).
struct PortPaths {
    std::string com1 = "/dev/ttyS0";
    std::string com2 = "/dev/ttyS1";
};
PortPaths portPathsFromEnvironment(const EnvironmentLookup& lookup);

// The port specification openLink takes for port 1 or 2: "COM1:4800,N,8,2", "COM2:4800,N,8,2".
std::string portSpecification(int port);
// 1 or 2 for their port specification, nothing for any other text.
std::optional<int> portOfSpecification(std::string_view specification);

// What opening is waiting for, as told to the observer of openLink.
struct OpenWait {
    std::string_view path;  // the device of the port
    int port;               // 1 or 2
    int secondsLeft;        // whole seconds left, rounded up: 10 down to 1, then 0 at the end
};
using OpenWaitObserver = std::function<void(const OpenWait&)>;

// The receiver link (see the top of this file).
//
// The transmit queue is every byte handed to the link that has not left the line yet: the
// bytes the link still holds itself and those the device holds (its count).
//
// Handshake wait: before each byte passes from the link to the device, both DSR and CTS must
// be asserted; once either has been missing for 1000 ms the link fails with "Device timeout",
// and the bytes it still holds are dropped (the command is cut short). Waiting for room in the
// queue fails the same way, and also when the queue has not moved for 1000 ms (the device's
// count unchanged, or the device taking none of the bytes the link holds). What the far
// end sends is dropped unread while opening waits, before every byte and while closing waits.
//
// Every Failure names the operation that failed (openLink, or writeByte for every failure of
// sending) and, once the port is known, the device's path and the port ("COM1"), with the
// system's errno where it gave one.
//
// While the program waits elsewhere (for a key, in a pause), the link is a WaitChore: what the
// far end sends meanwhile is dropped too, so the driver never lowers RTS for a full receive
// buffer, and the bytes the link holds are passed on as their time comes.
class ReceiverLink final : public WaitChore {
  public:
    static constexpr std::size_t kQueueBytes = 512;
    static constexpr Milliseconds kOpenWait{10000};
    static constexpr Milliseconds kByteWait{1000};
    // One byte's time on the line: 11 bit times at 4800 baud.
    static constexpr std::chrono::nanoseconds kByteTime{2291667};
    // The line time of `bytes` bytes sent back to back.
    static constexpr std::chrono::nanoseconds lineTime(std::size_t bytes) {
        return kByteTime * static_cast<long long>(bytes);
    }

    ReceiverLink(Clock& clock, DeviceOpener opener, PortPaths paths,
                 Handshake handshake = Handshake::Hardware);
    ~ReceiverLink() override;
    ReceiverLink(const ReceiverLink&) = delete;
    ReceiverLink& operator=(const ReceiverLink&) = delete;

    // Opening and closing.
    //
    // Opens the port that `specification` names: DTR on, line set, input discarded, RTS on, then
    // up to 10000 ms for DSR (not at all with Handshake::None). Sends nothing. While DSR is
    // missing, `waiting` is told at every look (every 10 ms), the last time with 0 seconds left
    // just before the time-out, so that what the observer watches (the keyboard's Ctrl+C) acts
    // at once; it is never told when DSR is there at once. Failures: "Bad file name" for
    // another text, the opener's failure, "Device timeout" without DSR (DTR and RTS lowered
    // again, port freed).
    void openLink(std::string_view specification, const OpenWaitObserver& waiting = {});

    // Passes on what the link holds (a handshake wait that runs out drops it), lets the
    // device's queue drain for as long as it keeps moving (each look after a handshake wait; a
    // wait that runs out, or 1000 ms without a byte leaving, drops the rest), then, on a
    // device with line time, waits until the last byte handed over has left the line
    // (lineFreeAt), then lowers DTR and RTS and releases the port. Nothing is waited for that
    // is already over, and no fixed pause. Bytes a device has passed on to the far end stay
    // there (see SerialDevice). Sends no byte of its own, never fails, and does nothing when
    // the link is not open.
    void closeLink() noexcept;
    bool isOpen() const { return device_ != nullptr; }

    // The open device's modem-status inputs now (one look), for a caller that watches a line
    // of its own, such as a squelch wired to DCD. Throws Failure at modemInputs (with the
    // device and port): "Illegal function call" when the link is not open, or the device's own.
    ModemInputs modemInputs();
    // Watches one modem-status input for changes where the device can wait for one (see
    // ModemLineWatch), from now until closeLink, which ends the watch; the link keeps it.
    // Nothing when the link is not open or the device cannot wait (a pseudo-terminal, some
    // drivers).
    ModemLineWatch* watchModemInput(ModemLine line);

    // Sending without waiting. None of these waits or sleeps.
    //
    // Whether `bytes` more fit in the queue now (one look at the device's count). A false
    // answer starts writeByte's wait for room: from then on pump watches the handshake and the
    // queue, and fails as writeByte would, until it finds the room (then pumpDeadline has
    // nothing more for it: ask again) or an answer is true again.
    bool hasRoomFor(std::size_t bytes);
    // Whether `bytes` more fit by what the link knows without a look: the room at the last look
    // less what was handed over since (the device's queue only drains meanwhile). True is
    // sure; false says nothing, and hasRoomFor looks.
    bool knowsRoomFor(std::size_t bytes) const { return isOpen() && bytes <= queue_.room; }
    // Puts the command in the queue, then pumps. The caller has just been told there is room
    // (hasRoomFor(5)); without room it throws Failure "Illegal function call" and queues
    // nothing.
    // Failures otherwise as pump's.
    void handOver(const ReceiverCommand& command);
    // Passes to the device what may go now: before each byte one look at DSR and CTS, each byte
    // its own write; with Handshake::None all it holds in one write. Also looks after a wait for
    // room (see hasRoomFor). Throws Failure at writeByte: "Device timeout" (see the handshake
    // wait above) or the device's own ("Device I/O error").
    void pump();
    // When pump is to run next: nothing while the link holds no byte and nobody waits for room.
    std::optional<Clock::TimePoint> pumpDeadline() const;
    // Bytes in the queue: those the link holds and the device's count (one look at it).
    std::size_t bytesBehind();
    // The link holds no byte of its own: all it was given is with the device or gone.
    bool allPassed() const { return queue_.held.empty(); }
    // When the last byte handed over leaves the line, as well as the link can tell: the line
    // time of every byte from its write on, behind the bytes before it, later where a look at
    // the device's count showed the queue held back (CTS off). Meaningful once allPassed();
    // a time in the past means the line is free. Where the device's count tells more (a UART's
    // driver), bytesBehind() reaching 0 is when at most the controller's own last bytes are
    // still on their way.
    Clock::TimePoint lineFreeAt() const { return queue_.lineFreeAt; }

    // Sending and waiting, on the injected clock: waits for room, hands over, then waits until
    // every byte has passed to the device.
    void writeByte(std::uint8_t byte);
    // The command's five bytes, in order.
    void sendCommand(const ReceiverCommand& command);
    void sendModeCommand(ReceiverMode mode);
    // `digits`: the eight digits d1..d8, each '0'..'9'.
    void sendTuningCommand(std::string_view digits);

    // While the program waits elsewhere.
    //
    // The open device's receive side, or -1.
    int waitDescriptor() const override;
    // Drops what has arrived, unread.
    void onReadable() noexcept override;
    // After onReadable, for a caller that waits on waitDescriptor: throws Failure (with the
    // device and port) when the device has hung up, whose descriptor would otherwise read as
    // ready for ever. Does nothing when the link is not open.
    void checkHangUp();
    // pumpDeadline.
    std::optional<Clock::TimePoint> dueAt() const override { return pumpDeadline(); }
    // pump.
    void onDue() override { pump(); }

  private:
    enum class Waiting { Interruptible, Closing };
    // Waits until DSR and CTS are both asserted; false once one was missing for `limit`.
    bool awaitHandshake(Milliseconds limit, Waiting how);
    // pump, its failures not yet told where they happened.
    void passOn();
    // Reads the device's count, noting what it says about the line.
    std::size_t lookAtQueue();
    // `bytes` of those held have just been written to the device.
    void noteWritten(std::size_t bytes);
    // Puts bytes in the queue (room known), then pumps.
    void enqueue(std::span<const std::uint8_t> bytes);
    // Waits for room, enqueues the bytes, waits until they have passed to the device.
    void send(std::span<const std::uint8_t> bytes);
    // Sleeps on the clock until pump is due (or a little while), a stop signal ending it.
    void sleepUntilDue();
    // Drops what the link holds and throws the failure as writeByte's.
    [[noreturn]] void failSending(const Failure& failure);

    Clock& clock_;
    DeviceOpener opener_;
    PortPaths paths_;
    Handshake handshake_;
    std::unique_ptr<SerialDevice> device_;
    std::unique_ptr<ModemLineWatch> watch_;  // on device_, which it must not outlive
    std::string path_;                       // the device of the port being opened or open
    std::string port_;                       // "COM1" or "COM2"

    // The transmit state, in three parts.
    //
    // The transmit queue as the link knows it: what it holds itself, the room at the last
    // look, when the line will be free.
    struct Queue {
        std::vector<std::uint8_t> held;  // handed over, not yet passed to the device, in order
        std::size_t room = 0;            // room the queue had at least, at the last look
        Clock::TimePoint lineFreeAt{};   // see lineFreeAt()
    };
    // The two waits that run out after kByteWait while bytes are held: since when.
    struct Stalls {
        std::optional<Clock::TimePoint> handshakeMissing;  // DSR or CTS missing
        std::optional<Clock::TimePoint> deviceRefusing;    // the device taking none of them
    };
    // A wait for room: how many bytes it is for (0: no wait), the count it last saw change
    // and when.
    struct RoomWait {
        std::size_t wanted = 0;
        std::size_t count = 0;
        Clock::TimePoint movedAt{};
    };
    Queue queue_;
    Stalls stalls_;
    RoomWait roomWait_;
    std::optional<Clock::TimePoint> due_;  // pumpDeadline()
    bool linesSeen_ = true;  // whether the last look at the handshake found modem-status lines
};

}  // namespace frg
