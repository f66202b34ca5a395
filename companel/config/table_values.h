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

} // namespace companel
