#pragma once
// Requests that change live table values as they are queued, done under the state's lock.

#include "companel/link/requests.h"
#include "companel/polling/companel_state.h"

#include <QString>
#include <vector>

namespace companel {

// One coefficient a wheel step changed: the telemetry point's name, the value before and after.
struct CoefficientChange {
    QString Name;
    std::uint16_t Before = 0;
    std::uint16_t After = 0;
};

// Mouse wheel over the name of telemetry point `point`: steps the coefficient(s) in the
// parameter table and queues the write, or queues a parameter upload when the coefficient is
// at its limit. Nothing happens (Refused) while the point shows no reading (kNoReading or 0) or
// when its coefficient register lies outside the parameter block. The coefficients stepped are
// added to `changes` when given.
WheelStep::Kind QueueCoefficientStep(CompanelState& state, std::size_t point, int x, int delta,
                                     bool ctrl, std::vector<CoefficientChange>* changes = nullptr);

} // namespace companel
