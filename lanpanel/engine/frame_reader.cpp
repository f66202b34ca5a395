#include "frame_reader.h"

#include "iec103_constants.h"

#include <algorithm>
#include <cstring>

namespace lanpanel {

namespace {
Delimited DelimitIdentification(const std::uint8_t* f, int n) {
    const auto* text = f + kIdentTextAt;
    const auto* zero = static_cast<const std::uint8_t*>(
        std::memchr(text, 0, static_cast<std::size_t>(n - kIdentTextAt)));
    if (zero && zero - text < kIdentModelLength + kIdentVersionLength)
        return {FrameEnd::Unknown}; // a short text: where its series bytes sit is not certain
    if (n <= kIdentTerminatorAt)
        return {FrameEnd::Short};
    const auto* end = static_cast<const std::uint8_t*>(
        std::memchr(f + kIdentTerminatorAt, 0, static_cast<std::size_t>(n - kIdentTerminatorAt)));
    if (!end)
        return {FrameEnd::Short};
    return {FrameEnd::Whole, static_cast<int>(end - f) + 1};
}

// Interrogation and spontaneous data: records by their kinds. Byte 7 counts them, but a full
// interrogation holds more records than a byte can count, so records past the count are still
// taken while they are records; the count only says whether a frame that stops early is short.
Delimited DelimitRecords(const std::uint8_t* f, int n) {
    const int count = f[kAtCount];
    int pos = kGenericHeader;
    for (int i = 0;; ++i) {
        const int rem = n - pos;
        const bool counted = i >= count;
        if (rem == 0)
            return counted ? Delimited{FrameEnd::Whole, pos} : Delimited{FrameEnd::Short};
        const std::uint8_t kind = f[pos];
        const RecordKind& record = kRecordKinds[kind];
        // A kind-10 record carries a frame of its own to the end: the next frame starts there.
        if (record.Use == RecordUse::NestedFrame)
            return {FrameEnd::Whole, pos, !counted};
        // Past the count, a 5 is taken for an identification frame that follows.
        if (counted && kind == kTypeIdentification)
            return {FrameEnd::Whole, pos};
        const int length = record.Length;
        if (record.Use == RecordUse::NotARecord)
            return counted ? Delimited{FrameEnd::Whole, pos} : Delimited{FrameEnd::Unknown};
        if (length > rem)
            return {FrameEnd::Short}; // a record cut off: the frame goes on in the next read
        pos += length;
    }
}

// Generic answers and confirmations: byte 7 counts the data sets, each 6 bytes of header and
// its elements (size times number; precision sets carry two).
Delimited DelimitSets(const std::uint8_t* f, int n) {
    const int count = f[kAtCount];
    int pos = kGenericHeader;
    for (int i = 0; i < count; ++i) {
        if (n - pos < kSetHeader)
            return {FrameEnd::Short};
        const int number = f[pos + kSetNumberAt] & kElementCountMask;
        const int length = kSetHeader + f[pos + kSetSizeAt] * std::max(number, 1);
        if (length > n - pos)
            return {FrameEnd::Short};
        pos += length;
    }
    return {FrameEnd::Whole, pos};
}

bool IsFrameType(std::uint8_t type) {
    return type == kTypeIdentification || type == kTypeGenericData;
}

// Where the reader has lost its place, a frame is only believed to start where the header
// reads like one of this relay's: its type, the usual qualifier, the station address, and
// counts that do not contradict the bytes.
bool FirmStart(const std::uint8_t* f, int n, std::uint8_t address) {
    if (n <= kAtAddress || !IsFrameType(f[kAtType]) || f[kAtVsq] != kVsq ||
        f[kAtAddress] != address)
        return false;
    return DelimitFrame(f, n).end != FrameEnd::Unknown;
}

QString DroppedLine(int bytes) {
    return QStringLiteral("接收数据中有 %1 字节不能组成报文，已丢弃。").arg(bytes);
}
} // namespace

Delimited DelimitFrame(const std::uint8_t* f, int n) {
    if (n < 1 || !IsFrameType(f[kAtType]))
        return {FrameEnd::Unknown};
    if (n < kGenericHeader)
        return {FrameEnd::Short};
    if (f[kAtType] == kTypeIdentification)
        return DelimitIdentification(f, n);
    return CotUseOf(f[kAtCot]) == CotUse::DeviceRecords ? DelimitRecords(f, n) : DelimitSets(f, n);
}

FrameReader::FrameReader() {
    pending_.reserve(2 * kFrameLimit);
}

void FrameReader::Take(const std::uint8_t* data, int count, std::uint8_t address, bool moreWaiting,
                       const FrameFn& onFrame, const NoteFn& onNote) {
    if (count <= 0)
        return;
    // Whole segments say the relay had more to send than one segment holds.
    const bool segments = count % kSegment == 0;
    pending_.resize(static_cast<std::size_t>(held_));
    pending_.insert(pending_.end(), data, data + count);
    held_ = 0;
    const std::uint8_t* p = pending_.data();
    const int n = static_cast<int>(pending_.size());

    int pos = 0;
    bool afterWhole = false; // a whole frame ended at pos
    bool carried = false;    // and what follows is the frame its last record carries
    while (pos < n) {
        const int rest = n - pos;
        const bool start = afterWhole ? (rest <= kAtAddress ? IsFrameType(p[pos])
                                                            : IsFrameType(p[pos]) &&
                                                                  p[pos + kAtAddress] == address)
                                      : IsFrameType(p[pos]);
        if (!start) {
            int next = pos + 1;
            while (next < n && !FirmStart(p + next, n - next, address))
                ++next;
            onNote(DroppedLine(next - pos));
            pos = next;
            // A frame found after bytes that were not one is as much cut off by the read as
            // one that follows another frame.
            afterWhole = true;
            carried = false;
            continue;
        }
        const Delimited d = DelimitFrame(p + pos, rest);
        if (d.end == FrameEnd::Whole && d.length <= kFrameLimit) {
            onFrame(p + pos, d.length);
            pos += d.length;
            afterWhole = true;
            carried = d.carries;
            continue;
        }
        // What is left is one frame, complete or not. Cut off after other frames, or sent in
        // whole segments, it continues in the next read; on its own in a shorter read (or
        // carried to the end of one by a record), the read ends it and it is decoded as far as
        // it goes.
        const bool cutOff = d.end == FrameEnd::Short && ((afterWhole && !carried) || moreWaiting);
        if ((segments || cutOff) && rest <= kFrameLimit && d.end != FrameEnd::Whole) {
            std::memmove(pending_.data(), p + pos, static_cast<std::size_t>(rest));
            held_ = rest;
            pending_.resize(static_cast<std::size_t>(held_));
            return;
        }
        if (rest > kFrameLimit) {
            onNote(QStringLiteral("接收数据拼接后超过 %1 字节，不能组成报文，已丢弃 %2 字节。")
                       .arg(kFrameLimit)
                       .arg(rest));
            break;
        }
        onFrame(p + pos, rest);
        break;
    }
    pending_.clear();
}

void FrameReader::DropHeld(const NoteFn& onNote) {
    if (held_ > 0)
        onNote(QStringLiteral("连接已断开，未接收完整的 %1 字节已丢弃。").arg(held_));
    held_ = 0;
    pending_.clear();
}

} // namespace lanpanel
