#pragma once
// The arithmetic of the staged accuracy check: which layout the channels have, the reference
// value of each channel in each stage, the error classes and the judgement of one channel.
// Kept apart from the page so the numbers can be checked without a window.

#include <QByteArray>
#include <QString>
#include <array>

namespace lanpanel::ui {

constexpr int kStages = 7;
constexpr int kChannelColumns = 10;
constexpr int kCheckedChannels = 9;
constexpr int kErrorClasses = 12;
constexpr int kDefaultErrorClass = 11; // "0.5%"

using StageTable = std::array<std::array<float, kChannelColumns>, kStages>;

// Error limits in percent, by the index the page keeps (and older settings files hold).
extern const std::array<float, kErrorClasses> kErrorClassTable;
// The same indexes from the finest class to the coarsest, the order the 选择误差 list shows.
extern const std::array<int, kErrorClasses> kErrorClassOrder;
// A class as the list and the report show it: "0.2%", "10.0%".
QString ErrorClassText(int index);

// What the test set applies in stage s (0–6): the phase current in A, the phase voltage in V.
float StageCurrent(int s);
float StageVoltage(int s);

// The channels start with the three phase currents when the first channel's name has an i.
bool IsCurrentFirst(const QByteArray& firstName);

// Reference of channel column c in stage s for the layout, as the exported sheet and the report
// workbook hold it; 0 = "\". The line voltages are not in it (the sheet's layout predates
// judging them).
StageTable BuildReferenceTable(bool currentFirst);
// What each channel column is judged against: the table above plus the line voltages, which a
// balanced three-phase test set makes √3 times the phase voltage. 0 = the channel is not
// judged in that stage.
StageTable BuildJudgedTable(bool currentFirst);

// The ten column headings of the layout ("Ia" … "\").
std::array<QString, kChannelColumns> ChannelHeadings(bool currentFirst);
// The unit of channel column c in the layout: "A", "V", or empty for the spare column.
QString ChannelUnit(bool currentFirst, int c);

struct ChannelResult {
    double error = 0; // percent, relative to the reference, unrounded
    QString text;     // as shown in 误差率, e.g. "0.50%"
    bool passed = true;
};

// Judges one reading against a non-zero reference and an error limit in percent. The error is
// judged as computed, not as shown: only the rounding of single-precision readings and limits
// is forgiven, so a reading exactly at the limit passes and 0.2047 % fails class 0.2 %. A
// failing error whose two decimals would read as within the class is shown with four.
ChannelResult JudgeChannel(float reference, float reading, float limit);

} // namespace lanpanel::ui
