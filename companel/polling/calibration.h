#pragma once
// Calibrating a telemetry channel against a test set: the checks of the target the engineer
// typed and the two coefficient writes (neutral 1024 first, then target x 1024 / reading, which
// the management thread finishes from the first poll under the neutral coefficient).

#include "companel/polling/companel_state.h"

#include <QString>

namespace companel {

// The target a user may type: 0..100 000 000.
constexpr double kCalibrationFieldMax = 100000000.0;

// Before the dialog opens: a channel without a reading cannot be calibrated. Returns the
// refusal (a status line), or empty.
QString CalibrationPrecheck(const CompanelState& state, std::size_t point);

// After "确定" with target T: checks T against the point, then queues the neutral coefficient
// in the command slot and prepares the second write in the calibration slot (only when the
// channel does not read 0). Text is the status line to report: the progress line when Queued,
// otherwise the refusal (and nothing was queued).
struct CalibrationOutcome {
    bool Queued = false;
    QString Text;
};
CalibrationOutcome QueueCalibration(CompanelState& state, bool linkUsable, std::size_t point,
                                    float target);

} // namespace companel
