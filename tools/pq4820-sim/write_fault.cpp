/*
 * Turns a typed keep/store line into a WriteFault for one relay's settings, and turns a WriteFault
 * back into a line of output. ParseWriteFault first decides whether the line is its command at
 * all, so on NotThis the caller can try its other commands. It then checks the word count, finds
 * the setting by 1-based number or exact name, and for store reads a finite value. Only Set and
 * Clear write *fault, and only Invalid writes *reason. DescribeWriteFault treats any index outside
 * the names as no fault.
 */
#include "write_fault.h"

#include <QStringList>
#include <cmath>

namespace pq4820sim {

WriteFaultCommand ParseWriteFault(const QString& line, const std::vector<QString>& names,
                                  WriteFault* fault, QString* reason) {
    // simplified() collapses runs of whitespace, so "keep   3" still splits into exactly two
    // words.
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() ||
        (words[0] != QLatin1String("keep") && words[0] != QLatin1String("store")))
        return WriteFaultCommand::NotThis;
    const bool keep = words[0] == QLatin1String("keep");
    const QString usage = QStringLiteral(
        "用法：keep N 或 keep 名称（下次写定值时第 N 项保留原值）、store N V 或 store 名称 V"
        "（存入 V 而不是下发的值）、keep off（取消）");
    // "off" is tested before the word count, so "store off" clears the fault even though store
    // otherwise needs three words.
    if (words.size() == 2 && words[1] == QLatin1String("off")) {
        *fault = WriteFault{};
        return WriteFaultCommand::Clear;
    }
    if (words.size() != (keep ? 2 : 3)) {
        *reason = usage;
        return WriteFaultCommand::Invalid;
    }
    int index = -1;
    bool number = false;
    const int n = words[1].toInt(&number);
    // A word that parses as an integer is always taken as a position. "keep 3" with 10 names gives
    // index 2, and a setting whose name is all digits can only be reached by its position.
    if (number) {
        if (n < 1 || n > static_cast<int>(names.size())) {
            *reason =
                QStringLiteral("定值序号 %1 无效，应为 1–%2。").arg(words[1]).arg(names.size());
            return WriteFaultCommand::Invalid;
        }
        index = n - 1;
    } else {
        // The loop does not stop at a match, so with duplicate names the last one is chosen.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == words[1])
                index = static_cast<int>(i);
        if (index < 0) {
            *reason = QStringLiteral("没有名为“%1”的定值。").arg(words[1]);
            return WriteFaultCommand::Invalid;
        }
    }
    WriteFault f;
    f.index = index;
    f.keep = keep;
    if (!keep) {
        bool ok = false;
        f.value = words[2].toFloat(&ok);
        // toFloat can accept infinities and NaN; the isfinite test turns them into Invalid.
        if (!ok || !std::isfinite(f.value)) {
            *reason = QStringLiteral("数值“%1”无效。").arg(words[2]);
            return WriteFaultCommand::Invalid;
        }
    }
    *fault = f;
    return WriteFaultCommand::Set;
}

QString DescribeWriteFault(const WriteFault& fault, const std::vector<QString>& names) {
    if (fault.index < 0 || fault.index >= static_cast<int>(names.size()))
        return QStringLiteral("写定值故障取消：下发的定值全部照存");
    const QString which = QStringLiteral("第 %1 项（%2）")
                              .arg(fault.index + 1)
                              .arg(names[static_cast<std::size_t>(fault.index)]);
    if (fault.keep)
        return QStringLiteral("写定值故障：下次写定值时%1保留原值").arg(which);
    return QStringLiteral("写定值故障：下次写定值时%1存入 %2")
        .arg(which)
        .arg(static_cast<double>(fault.value));
}

} // namespace pq4820sim
