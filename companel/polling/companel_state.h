#pragma once
// The program-wide objects of companel, owned by one object made at start-up and handed to
// the windows and the management thread (tests make a fresh one each).

#include "common/records/sample.h"
#include "companel/config/point_tables.h"
#include "companel/link/request_slot.h"
#include "companel/link/requests.h"
#include "companel/polling/download_check.h"

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace companel {

// A telemetry value the relay has not given (or gave as its own "no value"): cells are blank
// and the channel can be neither calibrated nor adjusted.
constexpr float kNoReading = 65535.0f;

class CompanelState {
public:
    // Tables at their defaults (as from an empty point-table file).
    CompanelState();
    CompanelState(const CompanelState&) = delete;
    CompanelState& operator=(const CompanelState&) = delete;

    // Loads the point tables; keeps and returns what the loader clipped.
    QStringList LoadTables(const QString& path);

    // Table fields that the management thread writes and the windows read (RawValue, Value,
    // ShownValue, State, ShownState, Scaled, HardwareInfo, DeviceVersion) are guarded by
    // LiveMutex. Description fields do not change after loading.
    mutable std::mutex LiveMutex;
    PointTables Tables;
    std::uint8_t HardwareInfo[kHardwareInfoSize];
    std::uint16_t DeviceVersion = 0;

    // Runs f(Tables) with LiveMutex held; use it to copy live values out or edit them.
    template <typename F> decltype(auto) WithTables(F&& f) {
        std::lock_guard<std::mutex> lock(LiveMutex);
        return f(Tables);
    }
    template <typename F> decltype(auto) WithTables(F&& f) const {
        std::lock_guard<std::mutex> lock(LiveMutex);
        return f(static_cast<const PointTables&>(Tables));
    }
    float TelemetryValue(std::size_t i) const;
    std::uint16_t SignalState(std::size_t i) const;
    std::uint16_t ParameterValue(std::size_t i) const;
    std::array<std::uint8_t, kHardwareInfoSize> HardwareInfoCopy() const;
    void SetHardwareInfo(const std::array<std::uint8_t, kHardwareInfoSize>& bytes);

    RequestSlot CommandSlot;
    RequestSlot CalibrationSlot;
    RequestSlot SearchSlot;

    std::atomic<std::uint8_t> SlaveAddress{1};
    // Every decoded poll's values also go here (the core's live values: recording, trends),
    // from the management thread. Set once before the thread starts.
    std::function<void(const records::SampleBatch&)> ValuesSink;
    // Called once another relay has become the selected one and what was shown of the one
    // before is gone, in order with ValuesSink (so its values end in the earlier relay's
    // file). Set once before the thread starts.
    std::function<void()> RelaySwitched;
    std::atomic<int> LinkOk{0};
    std::atomic<int> StopRequested{0};
    std::atomic<std::size_t> CalibrationIndex{0};
    std::atomic<float> CalibrationTarget{0.0f};
    // Set by the first coefficient step, never cleared (confirmation rule 2).
    std::atomic<bool> WheelAdjusted{false};

    QStringList LoadNotes;

    // Downloads waiting for their read-back, the values last read from the relay, and the
    // change record (its own locks).
    DownloadCheck Downloads;
};

} // namespace companel
