#pragma once
// The numbers of the relay's application layer that both ends use: frame types, causes of
// transmission, information numbers, generic groups, kinds of description, data types and the
// record kinds of its spontaneous and interrogation data. The engine, the command builders and
// the relay simulator all take them from here, so a number is written down once.

#include <cstdint>

namespace lanpanel {

// Frame type (byte 0).
constexpr std::uint8_t kTypeClockSync = 0x06;
constexpr std::uint8_t kTypeIdentification = 0x05;
constexpr std::uint8_t kTypeInterrogation = 0x07;
constexpr std::uint8_t kTypeGenericData = 0x0A; // generic data, also generic writes
constexpr std::uint8_t kTypeIdentRequest = 0x14;
constexpr std::uint8_t kTypeGenericRead = 0x15;

constexpr std::uint8_t kVsq = 0x81;             // variable structure qualifier, always
constexpr std::uint8_t kFunctionGeneric = 0xFE; // function type of the generic services

// Cause of transmission (byte 2).
constexpr std::uint8_t kCotSpontaneous = 1;
constexpr std::uint8_t kCotCyclic = 2;
constexpr std::uint8_t kCotIdentRequest = 5;
constexpr std::uint8_t kCotClockSync = 8;
constexpr std::uint8_t kCotInterrogation = 9;
constexpr std::uint8_t kCotGenericWrite = 0x28;
constexpr std::uint8_t kCotWriteConfirmed = 0x28; // the relay's positive answer to a write
constexpr std::uint8_t kCotWriteRefused = 0x29;   // its negative answer
constexpr std::uint8_t kCotGenericRead = 0x2A;    // a read, and the relay's answer to one

// Information number (byte 5).
constexpr std::uint8_t kInfReadAll = 0xF1;      // read every entry of one group
constexpr std::uint8_t kInfWriteExecute = 0xFA; // write an entry with execution

// Return information identifier of the settings download, echoed in the relay's answer.
constexpr std::uint8_t kReturnIdSettingsDownload = 0x0B;

// Generic groups (set byte 0).
constexpr std::uint8_t kGroupZone = 0x00;
constexpr std::uint8_t kGroupSettings = 0x03;
constexpr std::uint8_t kGroupProtection = 0x06;
constexpr std::uint8_t kGroupRemoteControl = 0x0B;
constexpr std::uint8_t kGroupPlates = 0x0E;

// Entries of the zone group.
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
constexpr std::uint8_t kDataUnsigned = 3;
constexpr std::uint8_t kDataFloat = 7;
constexpr std::uint8_t kDataDoublePoint = 9;

// Double-point values.
constexpr std::uint8_t kPointOff = 1;
constexpr std::uint8_t kPointOn = 2;

// Record kinds of spontaneous, cyclic and interrogation data.
constexpr std::uint8_t kRecordSkipped4 = 4;
constexpr std::uint8_t kRecordSkipped5 = 5;
constexpr std::uint8_t kRecordAnalogue = 7;
constexpr std::uint8_t kRecordDigital = 8;
constexpr std::uint8_t kRecordNestedFrame = 10;
constexpr std::uint8_t kRecordSkipped24 = 24;

constexpr int kGenericHeader = 8; // type-10 frame header before its first set or record
constexpr int kSetHeader = 6;     // generic data set header before its data
constexpr int kPrecisionSet = 10; // precision sets: two 16-bit elements, whatever the size byte

} // namespace lanpanel
