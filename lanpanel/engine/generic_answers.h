#pragma once
// What the relay's data frames mean for the template: where each record kind of its
// spontaneous, cyclic and interrogation data is stored, and the group/KOD rules of its answers
// to generic reads, as a table. Decoding (cutting sets and records out of the bytes) is kept apart
// from storing (the small functions the tables name), so a new page adds a row rather than a
// branch.

#include "iec103_constants.h"
#include "lanpanel/templates/device_template.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lanpanel {

// One generic data set as the relay sent it; `data` holds `size` bytes.
struct GenericSet {
    std::uint8_t group = 0;
    std::uint8_t entry = 0; // 1-based
    std::uint8_t kod = 0;
    std::uint8_t dataType = 0;
    int size = 0;
    const std::uint8_t* data = nullptr;

    // The template record the set is for: entry - 1, or -1 for entry 0, which has none.
    int Record() const { return entry >= 1 ? entry - 1 : -1; }
};

// Reads the set at `bytes` when its header and data fit in `available` bytes.
std::optional<GenericSet> ReadSet(const std::uint8_t* bytes, int available);

// What the engine does after an answer was stored: tell a page, and through which flag it knows
// whether the page has its rows yet.
enum class Listed { None, Settings, Plates, Protection };
struct AnswerOutcome {
    bool stored = false; // a rule matched the answer's group and KOD
    Listed notify = Listed::None;
};

// Applies an answer to a generic read (the data sets from frame offset 8, `len` bytes).
AnswerOutcome ApplyGenericAnswer(DeviceTemplate& tpl, const std::uint8_t* data, int len);

// A point a device record stored a value into.
struct StoredPoint {
    bool digital = false; // a digital point's State, else an analogue point's Value
    int index = 0;        // 0-based
};

// Applies the device records of a spontaneous, cyclic or interrogation frame of `n` bytes.
// Returns the offset of a kind-10 record, whose remaining bytes are a frame of their own, or 0.
// Each point stored into is appended to `stored` when given, in frame order.
int ApplyDeviceRecords(DeviceTemplate& tpl, const std::uint8_t* frame, int n,
                       std::vector<StoredPoint>* stored = nullptr);

} // namespace lanpanel
