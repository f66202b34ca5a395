#pragma once
// The relays of the line as the bus list last showed them, kept in AppDir/配置文件/总线装置.ini
// so they come back at the next start: which addresses are listed and polled, which one the
// main window shows, and what the scan found of each (model and version, until polled again).
// A file of its own leaves the basic settings file with the one key it has always had.
//
//   [Bus]
//   Relays=1,2,7
//   Polled=1,7
//   Selected=7
//   [Relay7]
//   Model=VKD2950
//   Version=1640

#include <QString>
#include <cstdint>
#include <vector>

namespace support {
class Profile;
}

namespace companel {

// The addresses a relay on the line may have.
constexpr std::uint8_t kFirstBusAddress = 1;
constexpr std::uint8_t kLastBusAddress = 247;

struct BusListEntry {
    std::uint8_t address = 0;
    bool polled = false;
    QString model;
    std::uint16_t version = 0; // 0: not known
};

struct BusList {
    std::vector<BusListEntry> relays; // by address, each address once, 1..247
    std::uint8_t selected = 0;        // 0: none kept (the address field's own start value)
};

QString DefaultBusListPath();
// A missing or unreadable file is an empty list; addresses outside 1..247 and repeats are
// dropped, a selection not in the list is none.
BusList ReadBusList(const QString& path = DefaultBusListPath());
// The same, from the file's contents.
BusList ReadBusList(const support::Profile& file);
// False when the file cannot be written.
bool WriteBusList(const BusList& list, const QString& path = DefaultBusListPath());

} // namespace companel
