#pragma once
// The far end of a pseudo-terminal, answering requests with a script: the management thread's
// view of a relay whose every answer a test decides.

#include "companel/link/crc.h"
#include "tests/companel/link/pty_pair.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace companel::test {

// Appends the CRC (low byte first).
inline QByteArray WithCrc(QByteArray bytes) {
    const std::uint16_t crc = Crc16(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size()));
    bytes.append(static_cast<char>(crc & 0xFF));
    bytes.append(static_cast<char>(crc >> 8));
    return bytes;
}

// The length of the whole request at the start of `bytes`, 0 when it cannot be told: reads
// and single writes are 8 bytes, multiple writes carry their byte count.
inline int RequestLength(const QByteArray& bytes) {
    if (bytes.size() < 2)
        return 0;
    switch (static_cast<std::uint8_t>(bytes[1])) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
        return 8;
    case 0x0F:
    case 0x10:
        return bytes.size() < 7 ? 0 : 9 + static_cast<std::uint8_t>(bytes[6]);
    default:
        return 0;
    }
}

inline bool CrcHolds(const QByteArray& frame) {
    return frame.size() >= 4 && WithCrc(frame.left(frame.size() - 2)) == frame;
}

// Cuts what one read returned into the requests in it. A loaded machine can leave the device
// unscheduled past the master's answer wait, so the master's next request may already sit
// behind the first one; bytes that are not a run of whole requests with good CRCs stay
// together, so a torn or garbled request is still seen as it arrived.
inline QList<QByteArray> SplitRequests(const QByteArray& bytes) {
    QList<QByteArray> out;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const QByteArray rest = bytes.mid(at);
        const int n = RequestLength(rest);
        if (n == 0 || n > rest.size() || !CrcHolds(rest.left(n)))
            return {bytes};
        out << rest.left(n);
        at += n;
    }
    return out;
}

class DeviceScript {
public:
    // Returns the answer to one request; an empty answer means silence.
    using Responder = std::function<QByteArray(const QByteArray& request)>;

    explicit DeviceScript(PtyPair& pty) : pty_(pty) {}
    ~DeviceScript() { Stop(); }

    void Start(Responder responder) {
        responder_ = std::move(responder);
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                const QByteArray bytes = pty_.Read(5);
                if (bytes.isEmpty())
                    continue;
                for (const QByteArray& request : SplitRequests(bytes)) {
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        received_ << QByteArray(request.constData(), request.size());
                    }
                    const QByteArray answer = responder_(request);
                    if (!answer.isEmpty())
                        pty_.Write(answer);
                }
            }
        });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // A deep copy: Qt's shared containers must not be handed from thread to thread here.
    QList<QByteArray> Received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        QList<QByteArray> copy;
        for (const QByteArray& r : received_)
            copy << QByteArray(r.constData(), r.size());
        return copy;
    }

private:
    PtyPair& pty_;
    Responder responder_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QList<QByteArray> received_;
    std::thread thread_;
};

} // namespace companel::test
