/*
 * Builds the frames the panel sends to a relay and the texts shown around them. Each builder
 * pushes the address, function code, words and CRC into a Frame. Register writes go through
 * BuildWriteRegisters, which returns a FrameResult carrying a Refusal instead when the count
 * exceeds kMaxWriteRegisters. Frames changed after sealing, such as the hardware-ID download and
 * calibration writes, are resealed with ResealCrc. CoefficientStep also changes the parameter
 * table in place.
 */
#include "companel/link/requests.h"

#include <cmath>
#include <cstring>

namespace companel {
namespace {

// Indexed by Operation's value, so the entries must follow the enum's order; the assertion checks
// only the count.
const OperationInfo kOperations[] = {
    {kCoilSignalReset, "正在进行复归操作...", "串口错误，无法进行复归操作!"},
    {kCoilHighSideClose, "正在进行高压侧合闸操作...", "串口错误，无法进行高压侧合闸操作!"},
    {kCoilHighSideOpen, "正在进行高压侧分闸操作...", "串口错误，无法进行高压侧分闸操作!"},
    {kCoilLowSide1Close, "正在进行1#低压侧合闸操作...", "串口错误，无法进行1#低压侧合闸操作!"},
    {kCoilLowSide1Open, "正在进行1#低压侧分闸操作...", "串口错误，无法进行1#低压侧分闸操作!"},
    {kCoilLowSide2Close, "正在进行2#低压侧合闸操作...", "串口错误，无法进行2#低压侧合闸操作!"},
    {kCoilLowSide2Open, "正在进行2#低压侧分闸操作...", "串口错误，无法进行2#低压侧分闸操作!"},
    {kCoilOutput7, "正在驱动出口7...", "串口错误，无法驱动出口7!"},
    {kCoilOutput8, "正在驱动出口8...", "串口错误，无法驱动出口8!"},
    {kCoilOutput9, "正在驱动出口9...", "串口错误，无法驱动出口9!"},
    {kCoilOutput10, "正在驱动出口10...", "串口错误，无法驱动出口10!"},
};
static_assert(sizeof kOperations / sizeof kOperations[0] ==
              static_cast<std::size_t>(Operation::Output10) + 1u);

std::uint8_t LowByte(std::uint16_t w) {
    return static_cast<std::uint8_t>(w & 0xFF);
}

// Index into ParameterTable.RawValue of a coefficient register, when it lies in the block.
bool CoefficientIndex(std::uint16_t reg, std::size_t& index) {
    if (reg < kCoefficientBlockStart ||
        static_cast<std::size_t>(reg - kCoefficientBlockStart) >= kTablePoints)
        return false;
    index = reg - kCoefficientBlockStart;
    return true;
}

FrameResult DownloadLimitRefusal(const char* what, std::uint16_t number) {
    FrameResult r;
    r.Refusal = QString::fromUtf8("%1个数%2超过%3，无法下载!")
                    .arg(QString::fromUtf8(what))
                    .arg(number)
                    .arg(kMaxWriteRegisters);
    return r;
}

} // namespace

const OperationInfo& InfoOf(Operation op) {
    return kOperations[static_cast<std::size_t>(op)];
}

QString TimeSetProgressText() {
    return QString::fromUtf8("正在进行校时操作...");
}

QString TimeSetPortFailureText() {
    return QString::fromUtf8("串口错误，无法进行校时操作!");
}

Frame BuildReadRegisters(std::uint8_t address, std::uint16_t start, std::uint16_t count) {
    Frame f;
    f.PushByte(address);
    f.PushByte(kFnReadRegisters);
    f.PushWord(start);
    f.PushWord(count);
    f.PushCrc();
    return f;
}

Frame BuildPoll(std::uint8_t address, std::uint16_t askNumber) {
    return BuildReadRegisters(address, 0, askNumber);
}

Frame BuildAddressSearch() {
    return BuildReadRegisters(kSearchAddress, 0, 1);
}

int ExpectedAnswerLength(const Frame& request) {
    // The search goes to an address nobody has; whoever answers it may say anything.
    if (request.size() < 8 || request[0] < kFirstSlaveAddress || request[0] > kLastSlaveAddress)
        return 0;
    switch (request[1]) {
    case kFnReadRegisters:
        // Address, function, byte count and CRC take 5 bytes, plus two per register asked for: a
        // count of 10 expects 25 bytes.
        return 5 + 2 * ((request[4] << 8) | request[5]);
    case kFnWriteCoil:
    case kFnWriteRegisters:
        return 8;
    default:
        return 0;
    }
}

Frame BuildCoilOn(std::uint8_t address, std::uint16_t coil) {
    Frame f;
    f.PushByte(address);
    f.PushByte(kFnWriteCoil);
    f.PushWord(coil);
    f.PushWord(kCoilOn);
    f.PushCrc();
    return f;
}

Frame BuildOperation(std::uint8_t address, Operation op) {
    return BuildCoilOn(address, InfoOf(op).Coil);
}

Frame BuildTimeSet(std::uint8_t address, std::uint16_t timePost, const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    // The year is counted from 2000, followed by month, day, hour, minute and second, one register
    // each.
    const std::uint16_t values[6] = {
        static_cast<std::uint16_t>(d.year() - 2000), static_cast<std::uint16_t>(d.month()),
        static_cast<std::uint16_t>(d.day()),         static_cast<std::uint16_t>(t.hour()),
        static_cast<std::uint16_t>(t.minute()),      static_cast<std::uint16_t>(t.second()),
    };
    // Six values cannot exceed the write limit, so Request is always built.
    return BuildWriteRegisters(address, timePost, values, 6).Request;
}

FrameResult BuildWriteRegisters(std::uint8_t address, std::uint16_t start,
                                const std::uint16_t* values, std::size_t count) {
    // The limit also keeps 2 × count within the one-byte byte count: 123 registers give 246.
    if (count > kMaxWriteRegisters)
        return DownloadLimitRefusal("寄存器", static_cast<std::uint16_t>(count));
    FrameResult r;
    Frame& f = r.Request;
    f.PushByte(address);
    f.PushByte(kFnWriteRegisters);
    f.PushWord(start);
    f.PushWord(static_cast<std::uint16_t>(count));
    f.PushByte(static_cast<std::uint8_t>(2 * count));
    for (std::size_t i = 0; i < count; ++i)
        f.PushWord(values[i]);
    f.PushCrc();
    return r;
}

Frame BuildParameterUpload(std::uint8_t address, const ParameterTable& table) {
    // Only the low byte of Number is sent as the count, the same byte that NoAnswerText compares.
    return BuildReadRegisters(address, table.Start, LowByte(table.Number));
}

Frame BuildSettingUpload(std::uint8_t address, const SettingTable& table) {
    return BuildReadRegisters(address, table.Start, LowByte(table.Number));
}

FrameResult BuildParameterDownload(std::uint8_t address, const ParameterTable& table) {
    if (table.Number > kMaxWriteRegisters)
        return DownloadLimitRefusal("参数", table.Number);
    // Works on a copy, so the table keeps speeds in bit/s while the frame carries device codes
    // (19200 becomes 8). All kTablePoints values are copied, but only Number of them are sent.
    std::uint16_t values[kTablePoints];
    std::memcpy(values, table.RawValue, sizeof values);
    for (std::size_t i : kBaudParameterIndexes)
        values[i] = BaudCode(values[i]);
    return BuildWriteRegisters(address, table.Start, values, table.Number);
}

FrameResult BuildSettingDownload(std::uint8_t address, const SettingTable& table) {
    if (table.Number > kMaxWriteRegisters)
        return DownloadLimitRefusal("定值", table.Number);
    return BuildWriteRegisters(address, table.Start, table.RawValue, table.Number);
}

FrameResult BuildHardwareInfoDownload(std::uint8_t address, const ParameterTable& table,
                                      const std::uint8_t (&hardwareInfo)[kHardwareInfoSize]) {
    // Registers 50 to 56, so the table needs at least 57 parameters.
    constexpr std::size_t kLastRegister = kHardwareInfoRegister + kHardwareInfoSize / 2 - 1;
    if (table.Number <= kLastRegister) {
        FrameResult r;
        r.Refusal = QString::fromUtf8("参数个数%1不足%2，无法下载设备硬件信息!")
                        .arg(table.Number)
                        .arg(kLastRegister + 1);
        return r;
    }
    // Speeds are converted and the limit is checked before the ID bytes are laid over registers 50
    // to 56, starting at frame byte 107.
    FrameResult r = BuildParameterDownload(address, table);
    if (!r.Ok())
        return r;
    // Register k of the block sits at frame byte 7 + 2k.
    for (std::size_t k = 0; k < kHardwareInfoSize; ++k)
        r.Request.PutByte(kAtValues + 2 * kHardwareInfoRegister + k, hardwareInfo[k]);
    // The bytes were written after PushCrc sealed the frame, so the CRC must be computed again.
    r.Request.ResealCrc();
    return r;
}

Frame BuildEventBatch(std::uint8_t address, std::uint16_t batch) {
    Frame f;
    f.PushByte(address);
    f.PushByte(kFnReadEvents);
    f.PushWord(static_cast<std::uint16_t>(batch * kEventsPerBatch));
    f.PushWord(kEventsPerBatch);
    f.PushCrc();
    return f;
}

Frame BuildCoefficientWrite(std::uint8_t address, std::uint16_t reg, std::uint16_t value) {
    return BuildWriteRegisters(address, reg, &value, 1).Request;
}

Frame BuildCalibrationDefault(std::uint8_t address, std::uint16_t reg) {
    return BuildCoefficientWrite(address, reg, kDefaultCoefficient);
}

// Gives target × 1024 / value in 1024ths: target 100 and value 98 give 1044.9, sent as 1044. A
// zero value or a non-finite result gives 0.
std::uint16_t CalibrationCoefficient(float target, float value) {
    if (value == 0.0f)
        return 0;
    const float c = target * 1024.0f / value;
    if (!std::isfinite(c))
        return 0;
    // Low 16 bits of the truncated value, computed without an out-of-range conversion.
    double low = std::fmod(std::trunc(static_cast<double>(c)), 65536.0);
    // Negative results wrap like the low 16 bits: -5 gives 65531.
    if (low < 0)
        low += 65536.0;
    return static_cast<std::uint16_t>(low);
}

bool FinishCalibrationFrame(Frame& frame, std::uint16_t coefficient) {
    // A one-register write is 11 bytes (9 overhead plus 2), with its value at byte 7. The calls
    // stop at the first false, so a frame of any other size is left untouched.
    return frame.size() == 11 && frame.PutWord(7, coefficient) && frame.ResealCrc();
}

QString CalibrationDefaultText(const QString& name) {
    return QString::fromUtf8("正在下载默认参数：%1 ...").arg(name);
}

QString CalibrationSetText(const QString& name) {
    return QString::fromUtf8("正在下载设定参数：%1 ...").arg(name);
}

QString NoAnswerText(const std::uint8_t* request, std::size_t length, std::uint16_t parameterNumber,
                     std::uint16_t settingNumber) {
    // Byte 5 is the low byte of a read's count. Parameters are tested first, so when both tables
    // share that low byte the parameter text is chosen.
    if (length >= 6 && request[kAtFunction] == kFnReadRegisters) {
        if (request[5] == LowByte(parameterNumber))
            return QString::fromUtf8("上装参数失败!");
        if (request[5] == LowByte(settingNumber))
            return QString::fromUtf8("上装定值失败!");
    }
    return QString::fromUtf8("操作失败!");
}

WheelStep CoefficientStep(std::uint8_t address, const TelemetryTable& telemetry,
                          ParameterTable& parameters, std::size_t point, int x, int delta,
                          bool ctrl) {
    WheelStep result;
    // With ctrl, three consecutive points step together, otherwise one; every point must map into
    // the coefficient block or nothing changes.
    const std::size_t points = ctrl ? 3 : 1;
    if (point >= kTablePoints || kTablePoints - point < points)
        return result;
    std::size_t index[3] = {};
    for (std::size_t k = 0; k < points; ++k) {
        if (!CoefficientIndex(telemetry.bCheckMemery[point + k], index[k]))
            return result;
    }
    const std::uint16_t current = parameters.RawValue[index[0]];
    // Only the first coefficient is tested against the limits. Going up at 8000 or more, or going
    // down at 50 or less, rereads the parameters instead of stepping.
    if ((delta == 120 && current >= 8000) || (delta == -120 && current <= 50)) {
        result.Action = WheelStep::Kind::QueueParameterUpload;
        result.Request = BuildParameterUpload(address, parameters);
        return result;
    }
    int first = 3;
    int following = 3;
    // The step depends on x: below 20 every point moves 30; below 40 the first moves 8 and the
    // others 10; otherwise all move 3. With x = 30, delta 120 and ctrl, coefficients 1000, 1000,
    // 1000 become 1008, 1010, 1010.
    if (x < 20) {
        first = following = 30;
    } else if (x < 40) {
        first = 8;
        following = 10;
    }
    // A delta other than ±120 gives sign 0, so the current values are written back unchanged.
    const int sign = delta == 120 ? 1 : delta == -120 ? -1 : 0;
    std::uint16_t values[3] = {};
    for (std::size_t k = 0; k < points; ++k) {
        std::uint16_t& c = parameters.RawValue[index[k]];
        c = static_cast<std::uint16_t>(c + sign * (k == 0 ? first : following));
        values[k] = c;
    }
    result.Action = WheelStep::Kind::SendStep;
    // The values go out as one block starting at the first point's register.
    result.Request =
        BuildWriteRegisters(address, telemetry.bCheckMemery[point], values, points).Request;
    return result;
}

} // namespace companel
