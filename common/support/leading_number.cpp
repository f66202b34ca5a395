#include "common/support/leading_number.h"

#include <cmath>

namespace support {

namespace {

bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

} // namespace

double LeadingNumber(const QString& text) {
    const int n = static_cast<int>(text.size());
    int i = 0;
    while (i < n && IsBlank(text[i]))
        ++i;
    const int start = i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    int digits = 0;
    while (i < n && IsDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && IsDigit(text[i]))
            ++i, ++digits;
    }
    // A sign or a lone '.' without digits is no number: "-" and ".e5" read as 0.
    if (digits == 0)
        return 0.0;
    int end = i;
    // The exponent joins the span only when a digit follows 'e' and its sign: "2e" and "2e+" read
    // as 2, "2e3" as 2000.
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        int j = i + 1;
        if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            ++j;
        if (j < n && IsDigit(text[j])) {
            while (j < n && IsDigit(text[j]))
                ++j;
            end = j;
        }
    }
    bool ok = false;
    const double v = text.mid(start, end - start).toLatin1().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

} // namespace support
