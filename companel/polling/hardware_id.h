#pragma once
// The relay's hardware ID: 24 decimal digits kept as 12 bytes (one per digit pair) and a CRC in
// parameter registers 50..56. It is written once in a relay's life; these are the checks and
// texts of reading, proposing and writing it.

#include "companel/polling/companel_state.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>

namespace companel {

using HardwareId = std::array<std::uint8_t, kHardwareInfoSize>;

constexpr std::size_t kHardwareIdDigits = 24;
constexpr std::size_t kHardwareIdBytes = 12; // the CRC follows in bytes 12 and 13
// Registers 50..56 must lie inside the parameter block.
constexpr std::size_t kHardwareIdMinParameters = kHardwareInfoRegister + kHardwareInfoSize / 2;

// The CRC in bytes 12..13 matches bytes 0..11. Such an ID is never replaced.
bool HardwareIdCrcValid(const HardwareId& id);
// Valid CRC and plausible fields: the ID the dialog shows instead of proposing a new one.
bool HardwareIdShowable(const HardwareId& id);
// Bytes 0..11 as "%02d" each.
QString HardwareIdText(const HardwareId& id);
// "000001" and the time sequence yyMMddhhmm of `now`: the first 16 digits of a new ID.
QString ProposedTimeSequence(const QDateTime& now);
// The serial number as eight digits: the leading decimal digits typed (0 when there are none),
// padded to eight. More than eight significant digits stay as they are, so the ID's length
// check refuses them.
QString SerialDigits(const QString& typed);

// Parses a 24-digit ID text into bytes 0..11 and appends the CRC. Returns the refusal text, or
// an empty string when `id` holds the ID to download.
QString ParseHardwareId(const QString& text, HardwareId& id);

// Status texts of the flow.
namespace hardware_id_text {
QString LinkDown();     // box
QString ReadFailed();   // status
QString Cancelled();    // status and box
QString AlreadyValid(); // status
QString Downloading();  // status
QString TooFewParameters(std::uint16_t number);
QString Differ();    // box
QString Abandoned(); // box
QString Question(const QString& id);
} // namespace hardware_id_text

} // namespace companel
