#pragma once
// One recorded reading: the shape both programs hand to the recorder and the trend window.
//
// A recording file is CSV, UTF-8 with a byte-order mark (office suites on Chinese Windows and
// on Linux open it without asking for an encoding), CR LF line ends, this header row:
//
//   PC时间,装置时间,通道,单位,类型,数值
//
// PC时间   PC clock, local time, "yyyy-MM-dd HH:mm:ss.zzz"
// 装置时间 relay clock in the same format when the relay sent one with the value, else empty
// 通道     channel name as the program shows it (e.g. "Ia", "断路器位置")
// 单位     unit as shown ("A", "kV", "Hz"), empty for binary inputs and unitless values
// 类型     "遥测" for a measured value, "遥信" for a binary input
// 数值     the value: decimal with '.' for 遥测, 0 or 1 for 遥信
//
// Fields are quoted the usual CSV way (a field holding ',', '"', CR or LF is enclosed in '"'
// and its '"' doubled); see CsvRow in csv_row.h.

#include <QString>
#include <QtGlobal>

#include <vector>

namespace records {

enum class SampleKind { kMeasured, kBinary };

struct Sample {
    qint64 pc_ms = 0;     // PC time, milliseconds since the epoch (UTC)
    qint64 relay_ms = -1; // relay time in the same scale, -1 when the relay sent none
    QString channel;
    QString unit;
    SampleKind kind = SampleKind::kMeasured;
    double value = 0.0;
};

using SampleBatch = std::vector<Sample>;

} // namespace records
