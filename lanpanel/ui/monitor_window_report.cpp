/*
 * Turns one line of the frame log into words for the monitor's report view. ReportLine checks the
 * line against the log's frame pattern, parses its hex bytes into Bytes, and hands them to Sent or
 * Received according to the 收/发 mark. Those two pick a text from the frame's type byte and its
 * cause of transmission, with Written and CommandOf naming write commands and the answers to them.
 * PlateSwitchWords and OutputDriveWords are also used by the pages, so the report and the pages
 * word a command the same way. Lines that are not frames, and frames shorter than four bytes, come
 * back unchanged.
 */
#include "monitor_window_report.h"

#include "lanpanel/engine/iec103_constants.h"

#include <QRegularExpression>
#include <vector>

namespace lanpanel::ui {

namespace {
// As ints, so that QString::arg formats them as numbers.
using Bytes = std::vector<int>;

// A group without a name of its own comes out numbered: group 7 gives "第7组".
QString GroupName(int group) {
    switch (group) {
    case kGroupZone:
        return QStringLiteral("定值区号");
    case kGroupSettings:
        return QStringLiteral("定值");
    case kGroupProtection:
        return QStringLiteral("保护值");
    case kGroupRemoteControl:
        return QStringLiteral("遥控");
    case kGroupPlates:
        return QStringLiteral("压板");
    default:
        return QStringLiteral("第%1组").arg(group);
    }
}

// Values other than kPointOn and kPointOff are shown as the raw number, e.g. "值2".
QString PointText(int value, const char* on, const char* off) {
    if (value == kPointOn)
        return QString::fromUtf8(on);
    if (value == kPointOff)
        return QString::fromUtf8(off);
    return QStringLiteral("值%1").arg(value);
}

// Which command a write answer belongs to, by the identifier the command carried.
QString CommandOf(int returnId) {
    struct Known {
        int id;
        const char* name;
    };
    const Known known[] = {
        {kReturnIdRemoteControl, "遥控开出"},
        {kReturnIdPlates, "压板投退"},
        {kReturnIdSignalReset, "信号复归"},
        {kReturnIdSelectZone, "切换定值区"},
        {kReturnIdSettingsDownload, "下装定值"},
    };
    for (const Known& k : known)
        if (k.id == returnId)
            return QString::fromUtf8(k.name);
    // An unknown identifier is shown as two lowercase hex digits: 10 gives "返回标识 0a".
    return QStringLiteral("返回标识 %1").arg(returnId, 2, 16, QLatin1Char('0'));
}

// Needs at least 15 bytes because the value sits at index 14, so shorter write frames get the bare
// "写命令". Group and entry come from indices 8 and 9.
QString Written(const Bytes& f) {
    if (f.size() < 15)
        return QStringLiteral("写命令");
    const int group = f[8], entry = f[9], value = f[14];
    switch (group) {
    case kGroupRemoteControl:
        return QStringLiteral("遥控：") + OutputDriveWords(entry, value);
    case kGroupPlates:
        return PlateSwitchWords(entry, value);
    case kGroupZone:
        if (entry == kEntrySignalReset)
            return QStringLiteral("信号复归");
        if (entry == kEntrySelectZone)
            return QStringLiteral("切换查看定值区为 %1").arg(value);
        // Other entries of the zone group fall through to the generic "写… 第N项" text below.
        break;
    case kGroupSettings:
        // For a settings download only the count at index 7 is named, not the values.
        return QStringLiteral("下装定值 %1 项").arg(f[7]);
    default:
        break;
    }
    return QStringLiteral("写%1 第%2项").arg(GroupName(group)).arg(entry);
}

// Reading f[0] needs no size check because ReportLine only calls here with at least four bytes.
QString Sent(const Bytes& f) {
    switch (f[0]) {
    case kTypeIdentRequest:
        return QStringLiteral("请求装置标识");
    case kTypeInterrogation:
        return QStringLiteral("总召唤");
    case kTypeClockSync:
        if (f.size() >= 13) {
            // The milliseconds are two bytes, low byte first: 0x10 at index 6 and 0x27 at index 7
            // give 10000 ms, printed as seconds 10 and milliseconds 000.
            const int ms = f[6] | f[7] << 8;
            // The other fields are printed from index 12 down to index 8, each padded to two
            // digits, and "20" is put in front of the first.
            return QStringLiteral("对时：20%1-%2-%3 %4:%5:%6.%7")
                .arg(f[12], 2, 10, QLatin1Char('0'))
                .arg(f[11], 2, 10, QLatin1Char('0'))
                .arg(f[10], 2, 10, QLatin1Char('0'))
                .arg(f[9], 2, 10, QLatin1Char('0'))
                .arg(f[8], 2, 10, QLatin1Char('0'))
                .arg(ms / 1000, 2, 10, QLatin1Char('0'))
                .arg(ms % 1000, 3, 10, QLatin1Char('0'));
        }
        return QStringLiteral("对时");
    case kTypeGenericRead:
        return QStringLiteral("读%1").arg(f.size() > 8 ? GroupName(f[8]) : QString());
    case kTypeGenericData:
        if (f.size() > 2 && f[2] == kCotGenericWrite)
            return Written(f);
        break;
    default:
        break;
    }
    return QStringLiteral("类型 %1 的报文").arg(f[0]);
}

QString Received(const Bytes& f) {
    if (f[0] == kTypeIdentification) {
        QString text;
        // Takes printable ASCII from index 7 onwards and stops at the first byte outside
        // 0x20–0x7E, so padding or a terminator after the text is left out.
        for (std::size_t i = 7; i < f.size() && f[i] >= 0x20 && f[i] < 0x7F; ++i)
            text += QLatin1Char(static_cast<char>(f[i]));
        return QStringLiteral("装置标识：%1").arg(text);
    }
    if (f[0] != kTypeGenericData || f.size() < 3)
        return QStringLiteral("类型 %1 的报文").arg(f[0]);
    const int cot = f[2];
    // A write answer names its command by the identifier at index 6, so it needs seven bytes.
    // Shorter answers fall through to the cause switch below.
    if ((cot == kCotWriteConfirmed || cot == kCotWriteRefused) && f.size() >= 7)
        return (cot == kCotWriteConfirmed ? QStringLiteral("装置确认：")
                                          : QStringLiteral("装置否定：")) +
               CommandOf(f[6]);
    switch (cot) {
    case kCotSpontaneous:
        return QStringLiteral("突发数据");
    case kCotCyclic:
        return QStringLiteral("循环数据");
    case kCotInterrogation:
        return QStringLiteral("总召唤数据");
    case kCotGenericRead:
        return QStringLiteral("读回答：%1").arg(f.size() > 8 ? GroupName(f[8]) : QString());
    default:
        return QStringLiteral("传送原因 %1 的数据").arg(cot);
    }
}
} // namespace

QString PlateSwitchWords(int entry, int value) {
    return QStringLiteral("压板 %1 %2").arg(entry).arg(PointText(value, "投入", "退出"));
}

QString OutputDriveWords(int entry, int value) {
    return QStringLiteral("第%1路开出 %2").arg(entry).arg(PointText(value, "合", "分"));
}

QString ReportLine(const QString& line) {
    // The pattern needs the time, 收 or 发, a bracketed count, and then uppercase hex pairs, each
    // followed by a space. It is static, so it is compiled only once.
    static const QRegularExpression frame(
        QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d )(收|发) \\((\\d+)\\)：((?:[0-9A-F]{2} )+)$"));
    const QRegularExpressionMatch m = frame.match(line);
    if (!m.hasMatch())
        return line;
    Bytes f;
    for (const QString& b : m.captured(4).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        f.push_back(b.toInt(nullptr, 16));
    // Three bytes or fewer do not reach the type and cause fields that Sent and Received read.
    if (f.size() < 4)
        return line;
    const bool received = m.captured(2) == QStringLiteral("收");
    return m.captured(1) + m.captured(2) + QLatin1Char(' ') + (received ? Received(f) : Sent(f));
}

} // namespace lanpanel::ui
