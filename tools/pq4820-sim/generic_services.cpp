// The relay's generic services: reads of its zone, settings, protection and plate groups, and
// writes to its zone, settings, plates, outputs and signal reset. Writes change the relay's
// own state, so the next read shows them.
//
// lanpanel asks only for actual values (KOD 1). Like the relays it is used with, this one
// sends the descriptions of a group unasked before its first answer of that group on each
// connection: names (KOD 10), units (KOD 9) and precisions (KOD 5) of the settings, names,
// units and factors (KOD 6) of the protection values, names of the plates.

#include "lanpanel/engine/iec103_constants.h"
#include "relay_model.h"

#include "common/support/gbk.h"

#include <QStringList>

namespace pq4820sim {

using namespace lanpanel; // the numbers of the application layer, shared with lanpanel

namespace {
// Cap, in GBK bytes, on a name or unit text; it keeps the length within the single size byte that
// PutText writes into the set header.
constexpr int kTextLimit = 200;

// Appends one text set: group, entry, KOD, text type, byte length, one element, then the GBK
// bytes. The entry is narrowed to one byte, so entry numbers are meant to stay within 1..255.
void PutText(Bytes& b, std::uint8_t group, int entry, std::uint8_t kod, const QString& text) {
    QByteArray gbk = support::ToGbk(text);
    gbk.truncate(kTextLimit);
    b.insert(b.end(), {group, static_cast<std::uint8_t>(entry), kod, kDataText,
                       static_cast<std::uint8_t>(gbk.size()), kOneElement});
    b.insert(b.end(), gbk.begin(), gbk.end());
}

void PutValue(Bytes& b, std::uint8_t group, int entry, std::uint8_t dataType, float v) {
    b.insert(b.end(), {group, static_cast<std::uint8_t>(entry), kKodValue, dataType});
    if (dataType == kDataUnsigned) {
        const auto u = static_cast<std::uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
        b.insert(b.end(), {kSizeUnsigned, kOneElement});
        AppendU16(b, u);
    } else {
        b.insert(b.end(), {kSizeFloat, kOneElement});
        AppendFloat(b, v);
    }
}

// Two 16-bit elements; the second's low byte is the number of decimals.
void PutPrecision(Bytes& b, std::uint8_t group, int entry, int decimals) {
    b.insert(b.end(), {group, static_cast<std::uint8_t>(entry), kKodPrecision, kDataUnsigned,
                       kSizeUnsigned, kPrecisionElements});
    // The first of the two elements is written as zero.
    AppendU16(b, 0);
    AppendU16(b, static_cast<std::uint16_t>(decimals));
}

// Returns `on` for a double-point on and `off` for every other byte, invalid ones included; the
// plate write passes its own text as `off` to tell a real off from an invalid value.
const char* PointText(std::uint8_t value, const char* on, const char* off) {
    return value == kPointOn ? on : off;
}
} // namespace

// Each answer frame starts from the same read header and gets its set count from `finish`.
// Settings, protection and plates send their description frames only while their described flag is
// false, and set it first, so descriptions go once per connection until NewConnection clears the
// flags. Descriptions are pushed before the values, in the order names, units, then precisions or
// factors. An unknown group gets no frame, only a report.
std::vector<Bytes> RelayModel::ReadGroup(std::uint8_t group, std::uint8_t rii, QString* report) {
    std::vector<Bytes> out;
    auto frame = [&] { return Header(kTypeGenericData, kCotGenericRead, kInfReadAll, rii); };
    // The header leaves the count as kNoSets; `finish` overwrites that byte with the number of
    // sets appended, which has to fit in one byte.
    auto finish = [&](Bytes b, int sets) {
        b[kAtCount] = static_cast<std::uint8_t>(sets);
        out.push_back(std::move(b));
    };
    if (group == kGroupZone) {
        Bytes b = frame();
        // The running zone goes out as a one-byte unsigned value.
        b.insert(b.end(), {kGroupZone, kEntryRunningZone, kKodValue, kDataUnsigned, kSizeByte,
                           kOneElement, runningZone_});
        finish(std::move(b), 1);
        *report = QStringLiteral("读运行区号：%1").arg(runningZone_);
        return out;
    }
    if (group == kGroupSettings) {
        const int n = static_cast<int>(settingDefs_.size());
        if (!describedSettings_) {
            describedSettings_ = true;
            Bytes names = frame(), units = frame(), precision = frame();
            for (int i = 0; i < n; ++i) {
                PutText(names, kGroupSettings, i + 1, kKodDescription, settingDefs_[i].name);
                PutText(units, kGroupSettings, i + 1, kKodUnit, settingDefs_[i].unit);
                PutPrecision(precision, kGroupSettings, i + 1, settingDefs_[i].decimals);
            }
            finish(std::move(names), n);
            finish(std::move(units), n);
            finish(std::move(precision), n);
        }
        Bytes values = frame();
        // Values come from the zone selected for viewing, not the running zone. Zone() builds a
        // zone on first use, so reading a zone nobody wrote shows its derived initial values.
        const auto& zone = Zone(selectedZone_);
        for (int i = 0; i < n; ++i)
            PutValue(values, kGroupSettings, i + 1, settingDefs_[i].dataType,
                     zone[static_cast<std::size_t>(i)]);
        finish(std::move(values), n);
        *report = QStringLiteral("读定值：区 %1，%2 项").arg(selectedZone_).arg(n);
        return out;
    }
    if (group == kGroupProtection) {
        const int m = static_cast<int>(protection_.size());
        if (!describedProtection_) {
            describedProtection_ = true;
            Bytes names = frame(), units = frame(), factors = frame();
            for (int i = 0; i < m; ++i) {
                PutText(names, kGroupProtection, i + 1, kKodDescription, protection_[i].name);
                PutText(units, kGroupProtection, i + 1, kKodUnit, protection_[i].unit);
                // A factor set is written inline as a one-element float with KOD 6.
                factors.insert(factors.end(), {kGroupProtection, static_cast<std::uint8_t>(i + 1),
                                               kKodFactor, kDataFloat, kSizeFloat, kOneElement});
                AppendFloat(factors, protection_[i].factor);
            }
            finish(std::move(names), m);
            finish(std::move(units), m);
            finish(std::move(factors), m);
        }
        Bytes values = frame();
        // Protection values go out as floats whatever the entry.
        for (int i = 0; i < m; ++i)
            PutValue(values, kGroupProtection, i + 1, kDataFloat, protection_[i].value);
        finish(std::move(values), m);
        *report = QStringLiteral("读保护测量值：%1 项").arg(m);
        return out;
    }
    if (group == kGroupPlates) {
        const int m = static_cast<int>(plates_.size());
        if (!describedPlates_) {
            describedPlates_ = true;
            Bytes names = frame();
            for (int i = 0; i < m; ++i)
                PutText(names, kGroupPlates, i + 1, kKodDescription, plateNames_[i]);
            finish(std::move(names), m);
        }
        Bytes values = frame();
        for (int i = 0; i < m; ++i)
            values.insert(values.end(),
                          {kGroupPlates, static_cast<std::uint8_t>(i + 1), kKodValue,
                           kDataDoublePoint, kSizeByte, kOneElement,
                           static_cast<std::uint8_t>(plates_[i] ? kPointOn : kPointOff)});
        finish(std::move(values), m);
        *report = QStringLiteral("读压板：%1 块").arg(m);
        return out;
    }
    *report = QStringLiteral("读未知组 %1，不回答").arg(group);
    return out;
}

// Applies a generic write set by set and answers with one write-confirmed header that echoes the
// request's return id, or kReturnIdNone when the request is too short to hold one. That
// confirmation goes out even when sets were unknown, skipped or hit the write fault. A request
// shorter than the generic header gets no answer at all.
std::vector<Bytes> RelayModel::Write(const Bytes& req, QString* report) {
    if (req.size() < kGenericHeader)
        return {};
    const int sets = req[kAtCount];
    std::size_t pos = kGenericHeader;
    QStringList done;
    bool faulted = false, settingsWritten = false;
    // Stops at the declared set count or when the next set header would run past the request; sets
    // applied before the stop stay applied.
    for (int s = 0; s < sets && pos + kSetHeader <= req.size(); ++s) {
        const std::uint8_t group = req[pos + kSetGroupAt], entry = req[pos + kSetEntryAt];
        const int size = req[pos + kSetSizeAt];
        if (pos + kSetHeader + static_cast<std::size_t>(size) > req.size())
            break;
        const std::uint8_t* data = req.data() + pos + kSetHeader;
        // Zone, output and plate writes use only this first data byte; empty data reads as 0.
        const std::uint8_t first = size > 0 ? data[0] : 0;
        if (group == kGroupZone && entry == kEntrySelectZone) {
            // Only the zone that reads and setting writes use changes; runningZone_ stays as it
            // is.
            selectedZone_ = first;
            done << QStringLiteral("切换查看区号为 %1").arg(first);
        } else if (group == kGroupZone && entry == kEntrySignalReset) {
            // The line unit has ten signals and the bus voltage unit six, so on the latter nothing
            // changes, yet the reset is still reported.
            if (signals_.size() > 8)
                signals_[7] = signals_[8] = 0; // trip and alarm signals drop back
            done << QStringLiteral("信号复归");
        } else if (group == kGroupRemoteControl) {
            // The entry is not range-checked: any entry number is stored in outputs_, where
            // OutputState finds it later.
            outputs_[entry] = first;
            done << QStringLiteral("开出传动 %1 %2").arg(entry).arg(PointText(first, "合", "分"));
        } else if (group == kGroupPlates && entry >= 1 && entry <= plates_.size()) {
            // Only a double-point on or off moves the plate; anything else leaves it.
            if (first == kPointOn || first == kPointOff)
                plates_[entry - 1] = first == kPointOn ? 1 : 0;
            done << QStringLiteral("压板 %1 %2")
                        .arg(entry)
                        .arg(PointText(first, "投入",
                                       first == kPointOff ? "退出" : "值无效，不动作"));
        } else if (group == kGroupSettings && entry >= 1 && entry <= settingDefs_.size()) {
            // The target zone is reported once per request, however many setting sets follow.
            if (!settingsWritten)
                done << QStringLiteral("下装定值到区 %1").arg(selectedZone_);
            settingsWritten = true;
            // Entries are 1-based; `stored` refers into the selected zone's values, so assigning
            // to it changes what later reads return.
            float& stored = Zone(selectedZone_)[entry - 1];
            // writeFault_.index is 0-based, hence the comparison with entry - 1.
            if (writeFault_.index == entry - 1) {
                // The fault: the write is confirmed all the same.
                if (!writeFault_.keep)
                    stored = writeFault_.value;
                done << QStringLiteral("故障：第 %1 项%2")
                            .arg(entry)
                            .arg(
                                writeFault_.keep
                                    ? QStringLiteral("保留原值 %1").arg(static_cast<double>(stored))
                                    : QStringLiteral("存入 %1").arg(static_cast<double>(stored)));
                faulted = true;
            } else {
                // When DecodeValue yields no value the setting becomes 0.
                stored = DecodeValue(data, size).value_or(0.0f);
            }
        }
        pos += kSetHeader + static_cast<std::size_t>(size);
    }
    // The fault is cleared only after the loop, so a request that writes the same entry twice hits
    // it both times.
    if (faulted)
        writeFault_ = WriteFault{}; // one write only
    *report = done.join(QStringLiteral("；"));
    return {Header(kTypeGenericData, kCotWriteConfirmed, kInfWriteExecute,
                   req.size() > kAtReturnId ? req[kAtReturnId] : kReturnIdNone)};
}

} // namespace pq4820sim
