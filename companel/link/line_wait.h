#pragma once
// Sleeping on a line until it has bytes, somebody wants the link thread, or time runs out, so
// the link thread costs nothing while the line is quiet and still sends a request at once; and
// reading and writing the line's descriptor directly, one system call where the port class
// would make several.
//
// Where the platform cannot wait on a descriptor and a wake-up together, Valid() is false and
// the link thread falls back to short waits on the port alone.

#include <QByteArray>
#include <QtGlobal>
#include <chrono>

namespace companel {

class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    bool Valid() const { return readFd_ >= 0; }
    // Any thread: makes the next (or the current) WaitForLine return Woken.
    void Wake();
    // Link thread: forgets the wake-ups seen so far.
    void Drain();

    // The descriptor that becomes readable on a wake-up (-1 when not Valid).
    int Descriptor() const { return readFd_; }

private:
    int readFd_ = -1;
    int writeFd_ = -1;
};

enum LineEvent { LineReadable, LineWoken, LineTimeout };

// Waits until `handle` (the port's or socket's native descriptor; -1: none) is readable or
// hung up, `wake` fires or `timeout` passes (negative: no limit). The limit is kept to the
// microsecond: it is where a frame's silence ends.
LineEvent WaitForLine(qintptr handle, WakeSignal& wake, std::chrono::nanoseconds timeout);

enum class LineRead { Bytes, Nothing, Broken, HungUp };
// Appends what the line holds now to `into` without waiting. Broken: the read failed (a
// pseudo-terminal whose far end closed); HungUp: the driver ended the line (an adapter
// unplugged).
LineRead ReadWaiting(qintptr handle, QByteArray& into);

// Writes all bytes, waiting at most `waitMs` for the driver to take them. False when the
// platform has no such path or the line refused them.
bool WriteAll(qintptr handle, const char* bytes, qsizetype count, int waitMs);

} // namespace companel
