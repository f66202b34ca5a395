#pragma once
// Serial speeds of the device's own ports (parameters 4 and 6) travel as device codes on the
// wire and are held in bit/s in the parameter table. One table serves both directions: every
// upload turns a code into a speed, every download (plain or carrying the hardware ID) turns the
// speed back into its code.

#include <cstddef>
#include <cstdint>

namespace companel {

struct BaudCodeEntry {
    std::uint16_t Rate; // bit/s
    std::uint16_t Code; // device code, the register's low byte
};

// The four speeds the device knows.
inline constexpr BaudCodeEntry kBaudCodes[] = {
    {4800, 1},
    {9600, 2},
    {2400, 4},
    {19200, 8},
};

// What stands in for a speed or a code that the table does not hold: 9600 bit/s, code 2.
inline constexpr BaudCodeEntry kDefaultBaud = {9600, 2};

// Parameter indexes that hold serial speeds.
inline constexpr std::size_t kBaudParameterIndexes[] = {4, 6};

// Speed in bit/s -> device code; any other speed -> 2.
std::uint16_t BaudCode(std::uint16_t rate);
// Device code -> speed in bit/s; any other code (0xFFFF included) -> 9600.
std::uint16_t BaudRateOfCode(std::uint16_t code);
// True for the parameter indexes whose value is a serial speed.
bool IsBaudParameter(std::size_t index);

} // namespace companel
