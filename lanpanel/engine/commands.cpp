/*
 * Builds every request frame as a byte vector. Fixed reads and writes go through two local helpers
 * that lay out a header and one data set; the clock frame appends seven time bytes;
 * SettingsDownload lays out one set for each setting of a DeviceTemplate. Builders depend only on
 * their arguments, so frames can be built in any order, and multi-byte values go out little-endian
 * through AppendU16 and AppendFloat.
 */
#include "commands.h"

#include <cmath>
#include <cstring>

namespace lanpanel {

namespace {
// Eleven bytes, the length FixedRequestLength lists for a generic read: a header counting one set,
// then group, entry and KOD. The default entry names the whole group, so the reads below without
// an entry ask for every entry.
Frame GenericRead(std::uint8_t address, std::uint8_t returnId, std::uint8_t group,
                  std::uint8_t entry = kEntryGroup) {
    return {kTypeGenericRead, kVsq,    kCotGenericRead, address, kFunctionGeneric, kInfReadAll,
            returnId,         kOneSet, group,           entry,   kKodValue};
}

// Fifteen bytes: the eight-byte header counting one set, a set header with a one-byte size and one
// element, then the single value byte. Every value written this way must fit in a byte.
Frame GenericWrite(std::uint8_t address, std::uint8_t returnId, std::uint8_t group,
                   std::uint8_t entry, std::uint8_t dataType, std::uint8_t value) {
    return {kTypeGenericData, kVsq,     kCotGenericWrite, address,     kFunctionGeneric,
            kInfWriteExecute, returnId, kOneSet,          group,       entry,
            kKodValue,        dataType, kSizeByte,        kOneElement, value};
}
} // namespace

// Eight bytes, with a set count of zero, matching the fixed length listed for this type.
Frame IdentificationRequest(std::uint8_t address) {
    return {kTypeIdentRequest,     kVsq,
            kCotIdentRequest,      address,
            kFunctionGeneric,      kInfIdentRequest,
            kReturnIdIdentRequest, kNoSets};
}

Frame GeneralInterrogation(std::uint8_t address) {
    return {kTypeInterrogation, kVsq,     kCotInterrogation, address,
            kFunctionGeneric,   kInfNone, kScanNumber};
}

Frame ClockSync(std::uint8_t address, const QDateTime& local) {
    const QDate d = local.date();
    const QTime t = local.time();
    Frame f{kTypeClockSync, kVsq, kCotClockSync, address, kFunctionGeneric, kInfNone};
    // Milliseconds within the minute: 45 s and 250 ms give 45250, stored low byte first. Even a
    // 60th second stays below 65536.
    AppendU16(f, static_cast<std::uint16_t>(t.second() * 1000 + t.msec()));
    f.push_back(static_cast<std::uint8_t>(t.minute()));
    f.push_back(static_cast<std::uint8_t>(t.hour()));
    f.push_back(static_cast<std::uint8_t>(d.day()));
    f.push_back(static_cast<std::uint8_t>(d.month()));
    // Only the year within the century is sent: 24 years past kCenturyOfClock gives 24, and the
    // mask keeps the value within the byte.
    f.push_back(static_cast<std::uint8_t>((d.year() - kCenturyOfClock) & 0xFF));
    return f;
}

Frame FixedClock(std::uint8_t address) {
    return ClockSync(address, QDateTime(QDate(2008, 8, 8), QTime(8, 8, 8)));
}

Frame SignalReset(std::uint8_t address) {
    return GenericWrite(address, kReturnIdSignalReset, kGroupZone, kEntrySignalReset, kDataUnsigned,
                        1);
}

Frame RemoteControl(std::uint8_t address, std::uint8_t entry, std::uint8_t value) {
    return GenericWrite(address, kReturnIdRemoteControl, kGroupRemoteControl, entry,
                        kDataDoublePoint, value);
}

Frame ReadZone(std::uint8_t address) {
    // Unlike the other reads, this names the running-zone entry instead of the whole group.
    return GenericRead(address, kReturnIdReadZone, kGroupZone, kEntryRunningZone);
}

Frame SelectZone(std::uint8_t address, std::uint8_t zone) {
    return GenericWrite(address, kReturnIdSelectZone, kGroupZone, kEntrySelectZone, kDataUnsigned,
                        zone);
}

Frame ReadSettingsValues(std::uint8_t address) {
    return GenericRead(address, kReturnIdSettingsValues, kGroupSettings);
}

Frame ReadPlateValues(std::uint8_t address) {
    return GenericRead(address, kReturnIdPlates, kGroupPlates);
}

Frame PlateSwitch(std::uint8_t address, std::uint8_t entry, std::uint8_t value) {
    return GenericWrite(address, kReturnIdPlates, kGroupPlates, entry, kDataDoublePoint, value);
}

Frame ReadProtectionValues(std::uint8_t address) {
    return GenericRead(address, kReturnIdProtection, kGroupProtection);
}

std::uint16_t SettingAsU16(float value) {
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(static_cast<double>(value));
    const double clamped = std::fmax(-2147483648.0, std::fmin(2147483647.0, t));
    return static_cast<std::uint16_t>(
        static_cast<std::uint32_t>(static_cast<std::int32_t>(clamped)));
}

Frame SettingsDownload(std::uint8_t address, const DeviceTemplate& tpl) {
    // The count is capped at the template's list size. The count byte keeps only its low eight
    // bits.
    const int count = tpl.SettingCount < kListSize ? tpl.SettingCount : kListSize;
    Frame f{kTypeGenericData,          kVsq,
            kCotGenericRead,           address,
            kFunctionGeneric,          kInfWriteExecute,
            kReturnIdSettingsDownload, static_cast<std::uint8_t>(count & 0xFF)};
    // Reserves as if every setting were a ten-byte float set; unsigned sets are two bytes shorter.
    // Three settings, one of them unsigned, reserve 38 bytes and fill 36.
    f.reserve(kGenericHeader + (kSetHeader + kSizeFloat) * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const SettingPoint& s = tpl.Setting[i];
        f.insert(f.end(),
                 {kGroupSettings, static_cast<std::uint8_t>(i + 1), kKodValue, s.DataType});
        // The width follows the data type the template holds, which StoreSettingValue sets from
        // the relay's answer.
        if (s.DataType == kDataUnsigned) {
            f.insert(f.end(), {kSizeUnsigned, kOneElement});
            AppendU16(f, SettingAsU16(s.Value));
        } else {
            f.insert(f.end(), {kSizeFloat, kOneElement});
            AppendFloat(f, s.Value);
        }
    }
    return f;
}

OutputDrive OutputDriveButton(int button) {
    // The range is not checked: button 0 gives entry 0 with kPointOn.
    return {static_cast<std::uint8_t>((button + 1) / 2), button % 2 == 1 ? kPointOff : kPointOn};
}

} // namespace lanpanel
