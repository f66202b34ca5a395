/*
 * Builds the shared state's point tables at their defaults and gives locked access to single live
 * values and to the hardware-info bytes. Each accessor takes LiveMutex for one read, write or
 * copy, so a window can fetch one value without holding the lock itself.
 */
#include "companel/polling/companel_state.h"

#include "companel/config/point_table_loader.h"

#include <cstring>

namespace companel {

CompanelState::CompanelState() {
    LoadPointTables(support::Profile(), Tables);
    // The hardware bytes start at 0xFF, the same fill a short parameter upload leaves, so no
    // hardware ID is shown before the first upload.
    std::memset(HardwareInfo, 0xFF, sizeof HardwareInfo);
}

QStringList CompanelState::LoadTables(const QString& path) {
    std::lock_guard<std::mutex> lock(LiveMutex);
    // LoadNotes is written under LiveMutex as well, so a reader holding the lock sees tables and
    // notes from the same load.
    LoadNotes = LoadPointTables(Tables, path);
    return LoadNotes;
}

float CompanelState::TelemetryValue(std::size_t i) const {
    std::lock_guard<std::mutex> lock(LiveMutex);
    // An index past the table gives kNoReading, the same value a missing register leaves, so
    // callers treat both cases as blank.
    return i < kTablePoints ? Tables.Telemetry.Value[i] : kNoReading;
}

std::uint16_t CompanelState::SignalState(std::size_t i) const {
    std::lock_guard<std::mutex> lock(LiveMutex);
    return i < kTablePoints ? Tables.Signals.State[i] : kNoValue;
}

std::uint16_t CompanelState::ParameterValue(std::size_t i) const {
    std::lock_guard<std::mutex> lock(LiveMutex);
    return i < kTablePoints ? Tables.Parameters.RawValue[i] : kNoValue;
}

std::array<std::uint8_t, kHardwareInfoSize> CompanelState::HardwareInfoCopy() const {
    std::lock_guard<std::mutex> lock(LiveMutex);
    std::array<std::uint8_t, kHardwareInfoSize> out{};
    std::memcpy(out.data(), HardwareInfo, out.size());
    return out;
}

void CompanelState::SetHardwareInfo(const std::array<std::uint8_t, kHardwareInfoSize>& bytes) {
    std::lock_guard<std::mutex> lock(LiveMutex);
    std::memcpy(HardwareInfo, bytes.data(), bytes.size());
}

} // namespace companel
