#pragma once
// Reading the number an engineer typed into a value cell.

#include <QString>

namespace support {

// The decimal number at the front of `text`, read as the C library's strtod reads a decimal
// number: leading blanks, an optional sign, digits with an optional decimal point, and an
// exponent only when a digit follows it. What comes after the number is ignored ("5.5kV" is
// 5.5); text without a number, and a number too large for a double, read as 0. The decimal
// point is always '.', whatever the locale.
double LeadingNumber(const QString& text);

} // namespace support
