#pragma once
// The monitor's 报告 view: a frame line of the log said in words ("发 遥控：第2路开出 分",
// "收 装置确认：遥控开出"), every other line as it is. The log itself, and what is saved from
// it, stays the bytes.

#include <QString>

namespace lanpanel::ui {

// `line` as MonitorLog keeps it ("HH:MM:SS 收 (008)：0A 81 28 …"); lines that are not a frame
// come back unchanged.
QString ReportLine(const QString& line);

// A command in the words the pages use too: "压板 3 投入", "第2路开出 分".
QString PlateSwitchWords(int entry, int value);
QString OutputDriveWords(int entry, int value);

} // namespace lanpanel::ui
