/*
 * Checks, formats and parses the 12-byte hardware ID and its CRC, and supplies the dialog's texts.
 * Reading uses HardwareIdCrcValid, HardwareIdShowable and HardwareIdText. Writing starts from
 * ProposedTimeSequence and SerialDigits; the typed text then goes to ParseHardwareId, which turns
 * it into bytes and appends the CRC.
 */
#include "companel/polling/hardware_id.h"

#include "companel/link/crc.h"

namespace companel {

bool HardwareIdCrcValid(const HardwareId& id) {
    return CheckCrc(id.data(), id.size(), kHardwareIdBytes);
}

bool HardwareIdShowable(const HardwareId& id) {
    // Beyond the CRC, byte 2 must be non-zero, byte 3 at least 15, bytes 4..7 within 12, 31, 24
    // and 60, and bytes 8..11 not all zero.
    return HardwareIdCrcValid(id) && id[2] != 0 && id[3] >= 15 && id[4] <= 12 && id[5] <= 31 &&
           id[6] <= 24 && id[7] <= 60 && (id[8] | id[9] | id[10] | id[11]) != 0;
}

QString HardwareIdText(const HardwareId& id) {
    QString text;
    for (std::size_t k = 0; k < kHardwareIdBytes; ++k)
        text += QStringLiteral("%1").arg(static_cast<int>(id[k]), 2, 10, QLatin1Char('0'));
    return text;
}

QString ProposedTimeSequence(const QDateTime& now) {
    return QStringLiteral("000001") + now.toString(QStringLiteral("yyMMddhhmm"));
}

// Only the leading digits count, with leading zeros stripped. " 0042x" gives "42" and then
// "00000042"; text with no leading digit gives "00000000".
QString SerialDigits(const QString& typed) {
    const QString t = typed.trimmed();
    int end = 0;
    while (end < t.size() && t[end] >= QLatin1Char('0') && t[end] <= QLatin1Char('9'))
        ++end;
    QString digits = t.left(end);
    while (digits.size() > 1 && digits[0] == QLatin1Char('0'))
        digits.remove(0, 1);
    if (digits.isEmpty())
        digits = QStringLiteral("0");
    return digits.rightJustified(8, QLatin1Char('0'));
}

// Each digit pair becomes one byte, so "15" gives 15. The first three bytes must be 0, 0, 1,
// meaning the text starts with "000001" as ProposedTimeSequence does. `id` is only assigned on
// success.
QString ParseHardwareId(const QString& text, HardwareId& id) {
    if (static_cast<std::size_t>(text.size()) != kHardwareIdDigits)
        return QStringLiteral("硬件信息ID长度错误，请输入正确的ID！");
    HardwareId parsed{};
    for (std::size_t k = 0; k < kHardwareIdBytes; ++k) {
        const QChar hi = text[static_cast<int>(2 * k)];
        const QChar lo = text[static_cast<int>(2 * k + 1)];
        if (hi < QLatin1Char('0') || hi > QLatin1Char('9') || lo < QLatin1Char('0') ||
            lo > QLatin1Char('9'))
            return QStringLiteral("硬件信息ID只能由数字组成，请输入正确的ID！");
        parsed[k] = static_cast<std::uint8_t>((hi.unicode() - '0') * 10 + (lo.unicode() - '0'));
    }
    // The download test takes year 14 on; only IDs from year 15 on are shown as stored.
    if (parsed[0] != 0 || parsed[1] != 0 || parsed[2] != 1 || parsed[3] < 14 || parsed[4] > 12 ||
        parsed[5] > 31 || parsed[6] > 24 || parsed[7] > 60)
        return QStringLiteral("ID格式错误，请输入正确的ID！");
    AppendCrc(parsed.data(), parsed.size(), kHardwareIdBytes);
    id = parsed;
    return QString();
}

namespace hardware_id_text {
QString LinkDown() {
    return QStringLiteral("通讯错误，暂时不能上装ID！");
}
QString ReadFailed() {
    return QStringLiteral("读取设备硬件信息失败！");
}
QString Cancelled() {
    return QStringLiteral("您已经取消了本次设置，设置失败！");
}
QString AlreadyValid() {
    return QStringLiteral("原硬件信息ID为有效ID，不能更改！");
}
QString Downloading() {
    return QStringLiteral("正在下载设备硬件信息...");
}
QString TooFewParameters(std::uint16_t number) {
    return QStringLiteral("参数表只有%1个参数，硬件信息ID在参数50~56中，无法读写硬件信息！")
        .arg(number);
}
QString Differ() {
    return QStringLiteral("两次输入的ID不一样，设置失败！");
}
QString Abandoned() {
    return QStringLiteral("您已经放弃了本次设置，设置失败！");
}
QString Question(const QString& id) {
    return QStringLiteral("请确认是否将 %1 设置为设备唯一硬件ID？").arg(id);
}
} // namespace hardware_id_text

} // namespace companel
