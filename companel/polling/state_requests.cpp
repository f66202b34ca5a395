#include "companel/polling/state_requests.h"

#include "common/support/gbk.h"

#include <algorithm>
#include <iterator>

namespace companel {

WheelStep::Kind QueueCoefficientStep(CompanelState& state, std::size_t point, int x, int delta,
                                     bool ctrl, std::vector<CoefficientChange>* changes) {
    if (point >= kTablePoints)
        return WheelStep::Kind::Refused;
    WheelStep step;
    {
        std::lock_guard<std::mutex> lock(state.LiveMutex);
        const float value = state.Tables.Telemetry.Value[point];
        if (value == kNoReading || value == 0.0f)
            return WheelStep::Kind::Refused;
        std::uint16_t before[kTablePoints];
        std::copy(std::begin(state.Tables.Parameters.RawValue),
                  std::end(state.Tables.Parameters.RawValue), before);
        step = CoefficientStep(state.SlaveAddress.load(), state.Tables.Telemetry,
                               state.Tables.Parameters, point, x, delta, ctrl);
        if (changes && step.Action == WheelStep::Kind::SendStep) {
            // The points stepped are this one and, with Ctrl, the two after it, in that order;
            // their coefficients lie at their registers' places in the parameter block.
            const std::size_t points = ctrl ? 3 : 1;
            for (std::size_t k = 0; k < points; ++k) {
                const std::size_t reg = state.Tables.Telemetry.bCheckMemery[point + k];
                const std::size_t i = reg - kCoefficientBlockStart;
                changes->push_back(
                    {support::FieldText(state.Tables.Telemetry.Name[point + k], kTextSize),
                     before[i], state.Tables.Parameters.RawValue[i]});
            }
        }
    }
    switch (step.Action) {
    case WheelStep::Kind::SendStep:
        state.CommandSlot.Fill(step.Request);
        // A step overrides any calibration still waiting for its second write.
        state.CalibrationSlot.Clear();
        state.WheelAdjusted = true;
        break;
    case WheelStep::Kind::QueueParameterUpload:
        state.CommandSlot.Fill(step.Request);
        break;
    case WheelStep::Kind::Refused:
        break;
    }
    return step.Action;
}

} // namespace companel
