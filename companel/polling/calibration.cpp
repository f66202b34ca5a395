/*
 * Checks a calibration target for one telemetry point and queues its writes. The neutral
 * coefficient goes in the command slot. When the point reads nonzero, the coefficient write goes
 * in the calibration slot, together with the point and the target.
 */
#include "companel/polling/calibration.h"

#include "common/support/gbk.h"

namespace companel {

QString CalibrationPrecheck(const CompanelState& state, std::size_t point) {
    // An index past the table is refused the same way as a point with no reading.
    if (point >= kTablePoints || state.TelemetryValue(point) == kNoReading)
        return QStringLiteral("下载参数失败：不能用缺省值来校正遥测参数!");
    return QString();
}

CalibrationOutcome QueueCalibration(CompanelState& state, bool linkUsable, std::size_t point,
                                    float target) {
    CalibrationOutcome out;
    if (point >= kTablePoints) {
        out.Text = QStringLiteral("下载参数失败：不能用缺省值来校正遥测参数!");
        return out;
    }
    QString name;
    float min = 0, max = 0, value = 0;
    std::uint16_t reg = 0;
    // The point's fields are read once under WithTables; every later check uses these copies.
    state.WithTables([&](const PointTables& t) {
        name = support::FieldText(t.Telemetry.Name[point], kTextSize);
        min = t.Telemetry.Min[point];
        max = t.Telemetry.Max[point];
        reg = t.Telemetry.bCheckMemery[point];
        value = t.Telemetry.Value[point];
    });
    // Zero is tested before the range, so a zero between min and max still gets the zero refusal.
    if (target == 0.0f) {
        out.Text = QStringLiteral("下载参数失败：不能用零值来校正遥测参数!");
        return out;
    }
    // Both bounds are allowed: with a range of 0..100, a target of 100 passes.
    if (target > max || target < min) {
        out.Text =
            QString::asprintf("%.2f~%.2f!", static_cast<double>(min), static_cast<double>(max))
                .prepend(QStringLiteral("下载参数失败：参数范围："));
        return out;
    }
    if (!linkUsable) {
        out.Text = QStringLiteral("串口错误，无法下载参数： %1 !").arg(name);
        return out;
    }
    const std::uint8_t address = state.SlaveAddress.load();
    // The neutral coefficient goes first: a set frame waiting alone could be finished from a
    // reading under the old coefficient.
    state.CommandSlot.Fill(BuildCalibrationDefault(address, reg));
    // With a reading of 0, only the neutral write goes out, yet Queued is still true.
    if (value != 0.0f) {
        state.CalibrationIndex = point;
        state.CalibrationTarget = target;
        state.CalibrationSlot.Fill(
            BuildCoefficientWrite(address, reg, CalibrationCoefficient(target, value)));
    }
    out.Queued = true;
    out.Text = CalibrationDefaultText(name);
    return out;
}

} // namespace companel
