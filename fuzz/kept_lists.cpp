// The relay lists the programs keep between runs, from files of any content: companel's bus list
// and lanpanel's station list. Whatever a file says, what is read stays within the limits the
// programs rely on, and a station list written back reads as it was.

#include "common/support/profile.h"
#include "companel/config/bus_list.h"
#include "lanpanel/engine/lan_core.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const support::Profile file = support::Profile::FromBytes(content);

    const companel::BusList bus = companel::ReadBusList(file);
    std::uint8_t before = 0;
    bool selectedListed = bus.selected == 0;
    for (const companel::BusListEntry& e : bus.relays) {
        if (e.address < companel::kFirstBusAddress || e.address > companel::kLastBusAddress ||
            e.address <= before)
            std::abort(); // out of range, repeated or out of order
        before = e.address;
        selectedListed = selectedListed || e.address == bus.selected;
    }
    if (!selectedListed)
        std::abort();

    // The station list: the first relay in section Device, the others in section Station.
    lanpanel::StationEntry first;
    (void)lanpanel::ReadAddressFile(file, first.ip, first.station);
    QStringList notes;
    std::vector<lanpanel::StationEntry> station{first};
    for (const lanpanel::StationEntry& e : lanpanel::ReadStationEntries(file, &notes))
        station.push_back(e);
    const support::Profile back =
        support::Profile::FromBytes(lanpanel::WriteStationList(content, station));
    lanpanel::StationEntry firstAgain;
    (void)lanpanel::ReadAddressFile(back, firstAgain.ip, firstAgain.station);
    std::vector<lanpanel::StationEntry> again{firstAgain};
    for (const lanpanel::StationEntry& e : lanpanel::ReadStationEntries(back, &notes))
        again.push_back(e);
    if (again != station)
        std::abort(); // a list that does not read back as written
    return 0;
}
