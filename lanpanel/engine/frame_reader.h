#pragma once
// Cuts the relay's byte stream into whole frames. The frames carry no length field: their ends
// follow from the type and the counts in the header (sets of generic answers, records of
// interrogation and spontaneous data). A read of whole 1460-byte segments is the first part of
// a longer answer and is joined with what follows, up to the frame buffer; so is a frame cut
// off after other frames of the same read. Bytes that belong to no frame are reported, never
// dropped silently.

#include "iec103_constants.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace lanpanel {

enum class FrameEnd {
    Whole,   // the frame ends at `length`
    Short,   // its counts ask for more bytes than there are
    Unknown, // its type or a record kind says nothing of its length
};
struct Delimited {
    FrameEnd end;
    int length = 0; // for Whole
    // Whole, cut where a kind-10 record starts before the records were all counted: the rest of
    // the read is the frame that record carries.
    bool carries = false;
};

// Where the frame that starts at `frame` ends, looking at no more than `available` bytes.
Delimited DelimitFrame(const std::uint8_t* frame, int available);

class FrameReader {
public:
    using FrameFn = std::function<void(const std::uint8_t* frame, int length)>;
    using NoteFn = std::function<void(const QString& line)>;

    FrameReader();

    // Takes one read: `onFrame` gets every whole frame in order, `onNote` a line for every run
    // of bytes dropped. Frames are checked against `address` where one follows another or the
    // reader has lost its place. `moreWaiting`: bytes that came after this read are already
    // there, so a frame cut off at its end is continued, not ended, by the next read.
    void Take(const std::uint8_t* data, int count, std::uint8_t address, bool moreWaiting,
              const FrameFn& onFrame, const NoteFn& onNote);

    // Bytes held for joining with the next read.
    int HeldLength() const { return held_; }
    // The connection ended: what was held can never be completed.
    void DropHeld(const NoteFn& onNote);

private:
    std::vector<std::uint8_t> pending_; // held bytes followed by the read
    int held_ = 0;
};

} // namespace lanpanel
