#pragma once
// The relay's serial protocol as one table: function codes, exception answers, the coils of its
// breakers and outputs, the addresses and registers the protocol fixes, and the layout and
// limits of its frames. The request builders, the answer checks and the relay simulator all take
// their numbers from here, so a number is written down once. (The serial speeds of the relay's
// own ports are in baud_code.h.)

#include "companel/link/frame.h"

#include <cstddef>
#include <cstdint>

namespace companel {

// ---- function codes (byte 1) ----------------------------------------------------------------

constexpr std::uint8_t kFnReadRegisters = 3;
constexpr std::uint8_t kFnWriteCoil = 5;
constexpr std::uint8_t kFnWriteRegisters = 16;
constexpr std::uint8_t kFnReadEvents = 17;

// An exception answer: the function code with this bit set, then one of the codes below.
constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr std::uint8_t kExIllegalFunction = 1;
constexpr std::uint8_t kExIllegalAddress = 2;
constexpr std::uint8_t kExIllegalValue = 3;

// ---- addresses ------------------------------------------------------------------------------

constexpr std::uint8_t kFirstSlaveAddress = 1;
constexpr std::uint8_t kLastSlaveAddress = 247;
// Every relay answers a read of register 0 at this address with its own address.
constexpr std::uint8_t kSearchAddress = 254;

// ---- coils (function 5) -------------------------------------------------------------------

constexpr std::uint16_t kCoilOn = 0xFF00;
constexpr std::uint16_t kCoilOff = 0x0000;

constexpr std::uint16_t kCoilHighSideClose = 0;
constexpr std::uint16_t kCoilHighSideOpen = 2;
constexpr std::uint16_t kCoilLowSide1Close = 3;
constexpr std::uint16_t kCoilLowSide1Open = 4;
constexpr std::uint16_t kCoilOutput7 = 5; // outputs 7 to 10 on coils 5 to 8
constexpr std::uint16_t kCoilOutput8 = 6;
constexpr std::uint16_t kCoilOutput9 = 7;
constexpr std::uint16_t kCoilOutput10 = 8;
constexpr std::uint16_t kCoilSignalReset = 11;
constexpr std::uint16_t kCoilLowSide2Close = 13;
constexpr std::uint16_t kCoilLowSide2Open = 14;
constexpr std::uint16_t kCoilCount = 16;

// ---- registers and parameters the protocol fixes ------------------------------------------

// Calibration coefficients count in 1024ths: this one leaves a reading as it is.
constexpr std::uint16_t kDefaultCoefficient = 1024;
// Parameter 50 holds the remote-control mode (0 or 1): in mode 1 the relay answers a breaker
// command naming the side (0 high, 1 and 2 the low sides) and telling close from open by value.
constexpr std::size_t kRemoteModeIndex = 50;
// The hardware ID: 14 bytes in the parameter block's registers 50 to 56.
constexpr std::size_t kHardwareInfoRegister = 50;
constexpr std::size_t kHardwareInfoSize = 14;

// ---- frame layout and limits --------------------------------------------------------------

constexpr std::size_t kCrcLength = 2;

// Requests: address, function, start (or coil), count (or coil value), CRC; a register write
// adds a byte count and the values before the CRC.
constexpr std::size_t kAtAddress = 0;
constexpr std::size_t kAtFunction = 1;
constexpr std::size_t kAtStart = 2;
constexpr std::size_t kAtCount = 4;
constexpr std::size_t kAtByteCount = 6;
constexpr std::size_t kAtValues = 7;
constexpr std::size_t kFixedRequestLength = 8;   // reads, coils, events
constexpr std::size_t kWriteRequestOverhead = 9; // a register write without its values
// A register write's echo: address, function, start and count, CRC.
constexpr std::size_t kWriteEchoLength = 6 + kCrcLength;

// Answers to reads: address, function, byte count, the data, CRC.
constexpr std::size_t kAtAnswerByteCount = 2;
constexpr std::size_t kReadAnswerOverhead = 3 + kCrcLength;

constexpr std::size_t kMaxWriteRegisters = (Frame::kMaxLength - kWriteRequestOverhead) / 2; // 123
constexpr std::size_t kMaxReadRegisters = 127; // the answer's byte count is one byte
constexpr std::size_t kEventRecordSize = 8;
constexpr std::size_t kMaxEventsPerRead = 255 / kEventRecordSize; // 31

} // namespace companel
