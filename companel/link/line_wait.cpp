/*
 * On Unix, waits on the line and a self-pipe together with ppoll or poll, reads the line in
 * non-blocking chunks, and writes to it within a deadline. On other platforms every call is a
 * stub: WakeSignal stays invalid, waits time out at once, reads find nothing and writes fail. Wake
 * may be called from any thread. WaitForLine never empties the pipe, so the link thread must Drain
 * after a Woken result or every later wait returns Woken at once.
 */
#include "line_wait.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace companel {

#ifdef Q_OS_UNIX

// Both ends are non-blocking, so Wake never stalls on a full pipe and Drain stops on an empty one;
// if pipe fails, both descriptors stay -1 and Valid() is false.
WakeSignal::WakeSignal() {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    for (int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
}

WakeSignal::~WakeSignal() {
    if (readFd_ >= 0)
        ::close(readFd_);
    if (writeFd_ >= 0)
        ::close(writeFd_);
}

void WakeSignal::Wake() {
    if (writeFd_ < 0)
        return;
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost by failing then.
    [[maybe_unused]] const ssize_t n = ::write(writeFd_, &byte, 1);
}

void WakeSignal::Drain() {
    char buf[64];
    while (readFd_ >= 0 && ::read(readFd_, buf, sizeof buf) > 0) {
    }
}

LineEvent WaitForLine(qintptr handle, WakeSignal& wake, std::chrono::nanoseconds timeout) {
    pollfd fds[2] = {{static_cast<int>(handle), POLLIN, 0}, {wake.Descriptor(), POLLIN, 0}};
    timespec limit{};
    timespec* limitOrNone = nullptr;
    // A negative timeout leaves the limit null, so the wait has no end. A timeout of 1.5 ms
    // becomes 0 s and 1500000 ns for ppoll, and 2 ms for poll.
    if (timeout.count() >= 0) {
        limit.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
        limit.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
        limitOrNone = &limit;
    }
    int n;
    // An interrupted wait starts again with the whole timeout, not with what was left of it.
    do {
#ifdef Q_OS_LINUX
        n = ::ppoll(fds, 2, limitOrNone, nullptr);
#else
        // Rounded up: a silence is never cut short.
        n = ::poll(fds, 2,
                   limitOrNone ? static_cast<int>((timeout.count() + 999999) / 1000000) : -1);
#endif
    } while (n < 0 && errno == EINTR);
    // Zero means a timeout; any other failure is reported as a timeout too.
    if (n <= 0)
        return LineTimeout;
    // The wake-up is checked first, so it wins when the line is also readable.
    if (fds[1].revents & POLLIN)
        return LineWoken;
    return LineReadable; // data, or a hang-up the read will report
}

LineRead ReadWaiting(qintptr handle, QByteArray& into) {
    const int fd = static_cast<int>(handle);
    char chunk[1024];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            into.append(chunk, static_cast<qsizetype>(n));
            any = true;
            // A short read took everything there was: asking again would only say so.
            if (static_cast<std::size_t>(n) < sizeof chunk)
                return LineRead::Bytes;
            continue;
        }
        // Once some bytes were taken, a failing or empty read still reports Bytes.
        if (any)
            return LineRead::Bytes;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return LineRead::Broken;
        // A raw line that reads nothing is either empty or hung up; only the latter is
        // readable for ever after.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return LineRead::HungUp;
        return LineRead::Nothing;
    }
}

bool WriteAll(qintptr handle, const char* bytes, qsizetype count, int waitMs) {
    const int fd = static_cast<int>(handle);
    // One deadline covers the whole write, not each wait for room.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    qsizetype done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, static_cast<std::size_t>(count - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // The driver's queue is full: wait for room, but not for ever.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLOUT, 0};
        // Fails when the time is up or poll times out or fails; otherwise the loop tries the write
        // again with whatever room opened.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
    }
    return true;
}

#else

WakeSignal::WakeSignal() = default;
WakeSignal::~WakeSignal() = default;
void WakeSignal::Wake() {}
void WakeSignal::Drain() {}
LineEvent WaitForLine(qintptr, WakeSignal&, std::chrono::nanoseconds) {
    return LineTimeout;
}
LineRead ReadWaiting(qintptr, QByteArray&) {
    return LineRead::Nothing;
}
bool WriteAll(qintptr, const char*, qsizetype, int) {
    return false;
}

#endif

} // namespace companel
