#pragma once
// The relay's application layer as one table: frame types, causes of transmission and what a
// frame of each carries, function type and information numbers, return information
// identifiers, generic groups, kinds of description, data types, the record kinds of its
// spontaneous and interrogation data with their lengths, the layout of its identification
// answer, and the byte order of its values. The frame reader, the engine, the command builders
// and the relay simulator all take their numbers from here, so a number is written down once.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace lanpanel {

constexpr int kFrameLimit = 0x6000; // the largest frame the relay sends
constexpr int kSegment = 1460;      // a full segment of the relay's TCP stream

// ---- frame header -------------------------------------------------------------------------

// Frame type (byte 0).
constexpr std::uint8_t kTypeIdentification = 0x05; // the relay's identification answer
constexpr std::uint8_t kTypeClockSync = 0x06;
constexpr std::uint8_t kTypeInterrogation = 0x07;
constexpr std::uint8_t kTypeGenericData = 0x0A; // generic data, also generic writes
constexpr std::uint8_t kTypeIdentRequest = 0x14;
constexpr std::uint8_t kTypeGenericRead = 0x15;

constexpr std::uint8_t kVsq = 0x81;             // variable structure qualifier, always
constexpr std::uint8_t kFunctionGeneric = 0xFE; // function type of every frame, both ways

// Cause of transmission (byte 2).
constexpr std::uint8_t kCotSpontaneous = 1;
constexpr std::uint8_t kCotCyclic = 2;
constexpr std::uint8_t kCotIdentRequest = 5;
constexpr std::uint8_t kCotClockSync = 8;
constexpr std::uint8_t kCotIdentAnswer = 8; // the relay answers identification with this cause
constexpr std::uint8_t kCotInterrogation = 9;
constexpr std::uint8_t kCotGenericWrite = 0x28;
constexpr std::uint8_t kCotWriteConfirmed = 0x28; // the relay's positive answer to a write
constexpr std::uint8_t kCotWriteRefused = 0x29;   // its negative answer
constexpr std::uint8_t kCotGenericRead = 0x2A;    // a read, and the relay's answer to one

// What a generic-data frame carries, by its cause of transmission.
enum class CotUse { Nothing, DeviceRecords, GenericAnswer, WriteAnswer };
struct CotRule {
    std::uint8_t Cot;
    CotUse Use;
};
constexpr CotRule kCotRules[] = {
    {kCotSpontaneous, CotUse::DeviceRecords},   {kCotCyclic, CotUse::DeviceRecords},
    {kCotInterrogation, CotUse::DeviceRecords}, {kCotGenericRead, CotUse::GenericAnswer},
    {kCotWriteConfirmed, CotUse::WriteAnswer},  {kCotWriteRefused, CotUse::WriteAnswer},
};
constexpr CotUse CotUseOf(std::uint8_t cot) {
    for (const CotRule& r : kCotRules)
        if (r.Cot == cot)
            return r.Use;
    return CotUse::Nothing;
}

// Information number (byte 5).
constexpr std::uint8_t kInfNone = 0x00;         // clock, interrogation, identification answer
constexpr std::uint8_t kInfIdentRequest = 0x04; // asks for the identification text
constexpr std::uint8_t kInfReadAll = 0xF1;      // read every entry of one group
constexpr std::uint8_t kInfWriteExecute = 0xFA; // write an entry with execution

constexpr std::uint8_t kScanNumber = 0x04; // byte 6 of the general interrogation

// Return information identifier (byte 6) of each request, echoed in the relay's answer.
constexpr std::uint8_t kReturnIdNone = 0x00; // the relay's own frames
constexpr std::uint8_t kReturnIdIdentRequest = 0x01;
constexpr std::uint8_t kReturnIdSettingsValues = 0x00;
constexpr std::uint8_t kReturnIdReadZone = 0x03;
constexpr std::uint8_t kReturnIdSelectZone = 0x05;
constexpr std::uint8_t kReturnIdPlates = 0x07; // reads and switches
constexpr std::uint8_t kReturnIdProtection = 0x07;
constexpr std::uint8_t kReturnIdSettingsDownload = 0x0B;
constexpr std::uint8_t kReturnIdRemoteControl = 0x11;
constexpr std::uint8_t kReturnIdSignalReset = 0x18;

// Byte offsets of the header.
constexpr int kAtType = 0;
constexpr int kAtVsq = 1;
constexpr int kAtCot = 2;
constexpr int kAtAddress = 3;
constexpr int kAtFunction = 4;
constexpr int kAtInf = 5;
constexpr int kAtReturnId = 6;
constexpr int kAtCount = 7; // data sets or device records that follow
constexpr int kAtGroup = 8; // of a generic read: the group asked for
// Of a clock synchronisation: seven time bytes, the milliseconds within the minute (16 bits,
// little-endian), minute, hour, day, month and year of the century.
constexpr int kAtClock = 6;

constexpr int kGenericHeader = 8;     // type-10 frame header before its first set or record
constexpr int kCenturyOfClock = 2000; // the clock's year byte counts from here

// Requests of a fixed length, by type; a generic write (type 10) is as long as its sets.
struct FixedRequest {
    std::uint8_t Type;
    int Length;
};
constexpr FixedRequest kFixedRequests[] = {
    {kTypeIdentRequest, 8},
    {kTypeInterrogation, 7},
    {kTypeClockSync, 13}, // header, information number and seven time bytes
    {kTypeGenericRead, 11},
};
// 0 for a type without a fixed length.
constexpr int FixedRequestLength(std::uint8_t type) {
    for (const FixedRequest& r : kFixedRequests)
        if (r.Type == type)
            return r.Length;
    return 0;
}

// ---- generic data sets --------------------------------------------------------------------

// Generic groups (set byte 0).
constexpr std::uint8_t kGroupZone = 0x00;
constexpr std::uint8_t kGroupSettings = 0x03;
constexpr std::uint8_t kGroupProtection = 0x06;
constexpr std::uint8_t kGroupRemoteControl = 0x0B;
constexpr std::uint8_t kGroupPlates = 0x0E;

// Entries of the zone group.
constexpr std::uint8_t kEntryGroup = 0x00; // a read names the whole group
constexpr std::uint8_t kEntrySelectZone = 0x02;
constexpr std::uint8_t kEntryRunningZone = 0x03;
constexpr std::uint8_t kEntrySignalReset = 0x06;

// Kind of description (set byte 2).
constexpr std::uint8_t kKodValue = 1;
constexpr std::uint8_t kKodPrecision = 5;
constexpr std::uint8_t kKodFactor = 6;
constexpr std::uint8_t kKodUnit = 9;
constexpr std::uint8_t kKodDescription = 10;

// Data type (set byte 3).
constexpr std::uint8_t kDataText = 1;
constexpr std::uint8_t kDataUnsigned = 3;
constexpr std::uint8_t kDataFloat = 7;
constexpr std::uint8_t kDataDoublePoint = 9;

// Data sizes (set byte 4) and element counts (set byte 5).
constexpr std::uint8_t kSizeByte = 1;
constexpr std::uint8_t kSizeUnsigned = 2;
constexpr std::uint8_t kSizeFloat = 4;
constexpr std::uint8_t kNoSets = 0;
constexpr std::uint8_t kOneSet = 1;
constexpr std::uint8_t kOneElement = 1;
constexpr std::uint8_t kPrecisionElements = 2;
constexpr std::uint8_t kElementCountMask = 0x7F; // bit 7 of the count is the continuation flag

// Double-point values.
constexpr std::uint8_t kPointOff = 1;
constexpr std::uint8_t kPointOn = 2;

// Byte offsets inside a data set, and its header before the data.
constexpr int kSetGroupAt = 0;
constexpr int kSetEntryAt = 1;
constexpr int kSetKodAt = 2;
constexpr int kSetTypeAt = 3;
constexpr int kSetSizeAt = 4;
constexpr int kSetNumberAt = 5;
constexpr int kSetHeader = 6;
constexpr int kPrecisionSet = 10; // precision sets: two 16-bit elements, whatever the size byte
constexpr int kPrecisionDecimalsAt = 2; // data byte of a precision set that counts decimals

// ---- device records of spontaneous, cyclic and interrogation data --------------------------

constexpr std::uint8_t kRecordSkipped4 = 4;
constexpr std::uint8_t kRecordSkipped5 = 5;
constexpr std::uint8_t kRecordAnalogue = 7;
constexpr std::uint8_t kRecordDigital = 8;
constexpr std::uint8_t kRecordNestedFrame = 10; // carries a frame of its own to the end
constexpr std::uint8_t kRecordSkipped24 = 24;

enum class RecordUse : std::uint8_t { NotARecord, Skip, Analogue, Digital, NestedFrame };
struct RecordKind {
    RecordUse Use = RecordUse::NotARecord;
    std::uint8_t Length = 0; // bytes the record takes
};
constexpr std::array<RecordKind, 256> MakeRecordKinds() {
    std::array<RecordKind, 256> k{};
    k[kRecordSkipped4] = {RecordUse::Skip, 12};
    k[kRecordSkipped5] = {RecordUse::Skip, 12};
    k[kRecordSkipped24] = {RecordUse::Skip, 12};
    k[kRecordAnalogue] = {RecordUse::Analogue, 10};
    k[kRecordDigital] = {RecordUse::Digital, 7};
    k[kRecordNestedFrame] = {RecordUse::NestedFrame, 0};
    return k;
}
constexpr std::array<RecordKind, 256> kRecordKinds = MakeRecordKinds();
constexpr int kShortestRecord = kRecordKinds[kRecordDigital].Length;

// Byte offsets inside a record: its kind, the 1-based point, and its value (bytes 2..5 are
// unused: these records carry no time of the relay's own).
constexpr int kRecordPointAt = 1;
constexpr int kRecordValueAt = 6;

// ---- identification answer ----------------------------------------------------------------

// From byte 7 a zero-terminated text: the model, the version, then the two series bytes (high
// first), which follow the model at a fixed distance whatever the model's length.
constexpr int kIdentTextAt = 7;
constexpr int kIdentModelLength = 5;
constexpr int kIdentVersionLength = 5;
constexpr int kIdentSeriesAfterModel = kIdentTextAt + kIdentVersionLength;
// With a full model and version the terminating zero comes here at the earliest.
constexpr int kIdentTerminatorAt = kIdentTextAt + kIdentModelLength + kIdentVersionLength + 2;

// ---- values on the wire -------------------------------------------------------------------

// Four bytes, little-endian, as an IEEE single.
inline float ReadFloat(const std::uint8_t* p) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline void AppendFloat(std::vector<std::uint8_t>& b, float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

inline void AppendU16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A value set's data: size 2 an unsigned 16-bit little-endian number, size 4 an IEEE single
// little-endian; any other size is no value.
inline std::optional<float> DecodeValue(const std::uint8_t* data, int size) {
    if (size == kSizeUnsigned)
        return static_cast<float>(data[0] | data[1] << 8);
    if (size == kSizeFloat)
        return ReadFloat(data);
    return std::nullopt;
}

} // namespace lanpanel
