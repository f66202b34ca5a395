#pragma once
// One relay of a shared line at a time is the engineer's: its values fill the main window and
// every operation goes to it. When another one is selected, what the windows still hold of the
// one before must go before anything of the new one is shown. The other relays on the line are
// only watched for what the bus list shows: whether they answer, and their accident and trip
// inputs.

#include "companel/config/point_tables.h"
#include "companel/polling/companel_reporter.h"
#include "companel/polling/companel_state.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace companel {

class EventUpload;

// The state of binary input i in a poll answer: 0 or 1, nothing when its register is absent.
std::optional<std::uint16_t> SignalStateAt(const std::uint8_t* answer, std::size_t length,
                                           std::uint16_t yxPost, int post);

// Inputs of a relay that call for the engineer wherever it sits on the line.
struct RelayAlarms {
    QStringList accident; // closed inputs named "...事故..."
    QStringList trip;  // closed inputs named "...跳闸..." or "...动作..." (protection operated)
    bool read = false; // from an accepted answer; false: not known
};

// What an accepted poll answer says of those inputs, by the point table's names.
RelayAlarms DecodeAlarms(const PointTables& tables, const std::uint8_t* answer, std::size_t length);

// "VKD2950（地址 N）".
QString RelayNameOf(std::uint8_t address);

// Another relay became the selected one: its values are blanked (the device-clock field says
// they are awaited), model, version and hardware ID forgotten, the uploaded parameters and
// settings emptied (so nothing of the previous relay can be written to this one), the event
// text cleared, and the link counted down until this relay answers. The settings manager
// reloads its lists; RelaySwitched is called last.
void ForgetRelay(CompanelState& state, CompanelReporter& out, EventUpload* events);

} // namespace companel
