#pragma once
// Values of the settings and parameter tables as the settings window shows them, and the rows
// in which two tables differ. Used where the program compares what the relay holds, what a
// project file holds and what the lists hold.

#include "companel/config/point_tables.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace companel {

// "定值" or "参数": the list a value belongs to.
QString SettingListName();
QString ParameterListName();

// Setting i holding `raw`: its option text (or the number, for a value without one) when the
// setting has option texts, otherwise raw / CC2 with three decimals above a divisor of 999 and
// two below. Empty for a value that is not there (0xFFFF).
QString SettingValueText(const SettingTable& table, std::size_t i, std::uint16_t raw);
// A parameter value as a number (bit/s for the two bit rates); empty when not there.
QString ParameterValueText(std::uint16_t value);

// The name of setting or parameter i (a parameter's also where the list hides it); "定值N" or
// "参数N" (1-based) where the table has none.
QString SettingNameOf(const SettingTable& table, std::size_t i);
QString ParameterNameOf(const ParameterTable& table, std::size_t i);

// One row that differs between two tables.
struct ValueDifference {
    QString List; // "定值" or "参数"
    std::size_t Index = 0;
    QString Name;
    QString Before; // the value on the first side
    QString After;  // the value on the second side
};

// Rows i below the larger Number of the two tables (at most 128) whose values differ, each
// side's value shown with its own table's description; a row only one table has shows the
// other side as "（无此项）". The name comes from `after` where it has the row.
std::vector<ValueDifference> SettingDifferences(const SettingTable& before,
                                                const SettingTable& after);
std::vector<ValueDifference> ParameterDifferences(const ParameterTable& before,
                                                  const ParameterTable& after);

// Cell texts of the two lists: a setting's option text or scaled value ("%.3f" above a divisor
// of 999, "%.2f" below), a parameter's number, and a parameter's name ("--------------------"
// where the table hides it). Empty for a value that is not there.
QString SettingCellText(const SettingTable& table, std::size_t i, bool optionCell);
QString ParameterCellText(const ParameterTable& table, std::size_t i);
QString ParameterNameText(const ParameterTable& table, std::size_t i);

// A typed setting value in raw units: value x divisor, cut toward zero. A product that misses a
// whole number only by the rounding of binary fractions (0.29 x 100 = 28.999999999999996) counts
// as that whole number, so the engineer's decimal entry is stored as typed.
double RawFromTyped(double value, std::uint16_t divisor);

// What a typed entry did to a table: the text the cell shows now, or the refusal to show in a
// box (and the table unchanged).
struct EntryOutcome {
    QString Shown;
    QString Refusal;
};
// Setting i typed as `text`: an option text chosen (option cells), or a number stored in raw
// units when it lies between the setting's limits.
EntryOutcome EnterSetting(SettingTable& table, std::size_t i, bool optionCell, const QString& text);
// Parameter i typed as `text`: its leading whole number, 0..65535.
EntryOutcome EnterParameter(ParameterTable& table, std::size_t i, const QString& text);

} // namespace companel
