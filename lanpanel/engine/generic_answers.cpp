/*
 * Turns the relay's data frames into values of a DeviceTemplate. ApplyGenericAnswer reads the
 * first set and picks the row of kAnswerRules that matches its group and KOD. It clears a counter
 * when the row asks for it, then walks the sets in the row's way and hands each set to the row's
 * store function. ApplyDeviceRecords steps through device records by the length kRecordKinds gives
 * each kind, storing scaled analogue values and digital states. Every store function except the
 * running-zone one indexes the template's lists by entry minus one and skips entry 0.
 */
#include "generic_answers.h"

#include "common/support/gbk.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cstring>

namespace lanpanel {

namespace {

// ---- storing: one small function per kind of data ----------------------------------------

void CopyText(char* field, const GenericSet& s) {
    // The text is handed over as exactly s.size bytes, so the set's data needs no terminating
    // zero.
    support::CopyGbkField(field, kTextField,
                          QByteArray(reinterpret_cast<const char*>(s.data), s.size));
}

void StoreRunningZone(DeviceTemplate& tpl, const GenericSet& s) {
    if (s.size >= 1)
        tpl.RunningZone = s.data[0];
}

void StoreSettingValue(DeviceTemplate& tpl, const GenericSet& s) {
    const int i = s.Record();
    const auto v = DecodeValue(s.data, s.size);
    // A size the relay's value sets never have is not guessed at: the setting keeps the last
    // value it was read with.
    if (i < 0 || !v)
        return;
    // The data type is kept with the value because SettingsDownload chooses a two-byte or
    // four-byte value by it when writing the setting back.
    tpl.Setting[i].DataType = s.dataType;
    tpl.Setting[i].Value = *v;
}

void StoreSettingPrecision(DeviceTemplate& tpl, const GenericSet& s) {
    const int i = s.Record();
    // SettingCount is zeroed before a precision answer and counts the sets stored, so it ends as
    // the number of precision sets, stopping at kListSize.
    if (i < 0 || tpl.SettingCount >= kListSize)
        return;
    // The second element's low byte is the number of decimals.
    float factor = 1.0f;
    // Three decimals give 1 / 10 / 10 / 10 = 0.001; zero decimals leave the factor at 1.
    for (int d = 0; d < s.data[kPrecisionDecimalsAt]; ++d)
        factor /= 10.0f;
    tpl.Setting[i].Factor = factor;
    ++tpl.SettingCount;
}

void StoreSettingUnit(DeviceTemplate& tpl, const GenericSet& s) {
    if (s.Record() >= 0)
        CopyText(tpl.Setting[s.Record()].Unit, s);
}

void StoreSettingName(DeviceTemplate& tpl, const GenericSet& s) {
    if (s.Record() >= 0)
        CopyText(tpl.Setting[s.Record()].Name, s);
}

void StoreProtectionValue(DeviceTemplate& tpl, const GenericSet& s) {
    const auto v = DecodeValue(s.data, s.size);
    if (s.Record() >= 0 && v)
        tpl.Protection[s.Record()].Value = *v;
}

void StoreProtectionFactor(DeviceTemplate& tpl, const GenericSet& s) {
    const auto v = DecodeValue(s.data, s.size);
    if (s.Record() >= 0 && v)
        tpl.Protection[s.Record()].Factor = *v;
}

void StoreProtectionUnit(DeviceTemplate& tpl, const GenericSet& s) {
    if (s.Record() >= 0)
        CopyText(tpl.Protection[s.Record()].Unit, s);
}

void StoreProtectionName(DeviceTemplate& tpl, const GenericSet& s) {
    // Entries 1 to 5 leave ProtectionCount at 5, and a second pass over the same entries keeps it
    // at 5.
    const int i = s.Record();
    if (i < 0)
        return;
    CopyText(tpl.Protection[i].Name, s);
    // Counted by entry, not by set: descriptions come again on every connection.
    tpl.ProtectionCount =
        std::max<std::uint16_t>(tpl.ProtectionCount, static_cast<std::uint16_t>(i + 1));
}

void StorePlateState(DeviceTemplate& tpl, const GenericSet& s) {
    const int i = s.Record();
    if (i < 0 || s.size < 1 || tpl.PlateCount >= kListSize)
        return;
    // Double-point values 1 and 2 become 0 and 1. PlateCount, zeroed before the answer, counts the
    // states stored.
    tpl.Plate[i].State = s.data[0] - 1;
    ++tpl.PlateCount;
}

void StorePlateName(DeviceTemplate& tpl, const GenericSet& s) {
    if (s.Record() >= 0)
        CopyText(tpl.Plate[s.Record()].Name, s);
}

// ---- the rules of answers to generic reads ------------------------------------------------

constexpr int kAnyKod = -1;

// How many sets of an answer reach the row's store function.
enum class Walk {
    FirstSet,      // only the first set counts
    AllSets,       // every set that fits
    SameGroup,     // every set that fits, up to the first of another group
    PrecisionSets, // fixed 10-byte sets while 10 bytes remain
};

// A counter cleared before the walk, for store functions that count by incrementing, so that
// reading an answer again does not add to the last count.
enum class Before { Nothing, ZeroSettingCount, ZeroPlateCount };

// One row: an answer whose first set has Group and Kod (any KOD for kAnyKod) is walked by How
// after First. Each set goes to Store, and Notify is returned to the engine.
struct AnswerRule {
    std::uint8_t Group;
    int Kod;
    Walk How;
    Before First;
    void (*Store)(DeviceTemplate&, const GenericSet&);
    Listed Notify;
};

// Groups 4 and 5 and every other group or KOD carry nothing the pages show.
// clang-format off
constexpr AnswerRule kAnswerRules[] = {
    {kGroupZone,       kAnyKod,         Walk::FirstSet,      Before::Nothing,          StoreRunningZone,      Listed::None},
    {kGroupSettings,   kKodValue,       Walk::SameGroup,     Before::Nothing,          StoreSettingValue,     Listed::Settings},
    {kGroupSettings,   kKodPrecision,   Walk::PrecisionSets, Before::ZeroSettingCount, StoreSettingPrecision, Listed::None},
    {kGroupSettings,   kKodUnit,        Walk::AllSets,       Before::Nothing,          StoreSettingUnit,      Listed::None},
    {kGroupSettings,   kKodDescription, Walk::AllSets,       Before::Nothing,          StoreSettingName,      Listed::None},
    {kGroupProtection, kKodValue,       Walk::SameGroup,     Before::Nothing,          StoreProtectionValue,  Listed::Protection},
    {kGroupProtection, kKodFactor,      Walk::AllSets,       Before::Nothing,          StoreProtectionFactor, Listed::None},
    {kGroupProtection, kKodUnit,        Walk::AllSets,       Before::Nothing,          StoreProtectionUnit,   Listed::None},
    {kGroupProtection, kKodDescription, Walk::AllSets,       Before::Nothing,          StoreProtectionName,   Listed::None},
    {kGroupPlates,     kKodValue,       Walk::SameGroup,     Before::ZeroPlateCount,   StorePlateState,       Listed::Plates},
    {kGroupPlates,     kKodDescription, Walk::AllSets,       Before::Nothing,          StorePlateName,        Listed::None},
};
// clang-format on

const AnswerRule* FindRule(std::uint8_t group, std::uint8_t kod) {
    // The first matching row wins, so the zone row's kAnyKod takes every KOD of that group.
    for (const AnswerRule& r : kAnswerRules)
        if (r.Group == group && (r.Kod == kAnyKod || r.Kod == kod))
            return &r;
    return nullptr;
}

} // namespace

std::optional<GenericSet> ReadSet(const std::uint8_t* bytes, int available) {
    // Only the size byte gives the data length; the element count at byte 5 is not read, so the
    // data is exactly size bytes and the next set is taken to start right after it.
    if (available < kSetHeader || kSetHeader + bytes[kSetSizeAt] > available)
        return std::nullopt;
    GenericSet s;
    s.group = bytes[kSetGroupAt];
    s.entry = bytes[kSetEntryAt];
    s.kod = bytes[kSetKodAt];
    s.dataType = bytes[kSetTypeAt];
    s.size = bytes[kSetSizeAt];
    s.data = bytes + kSetHeader;
    return s;
}

AnswerOutcome ApplyGenericAnswer(DeviceTemplate& tpl, const std::uint8_t* data, int len) {
    // An answer whose first set is cut short carries nothing reliable, not even its group.
    const auto first = ReadSet(data, len);
    if (!first)
        return {};
    const AnswerRule* rule = FindRule(first->group, first->kod);
    if (!rule)
        return {};

    // A precision answer too short for one set is reported as stored without clearing
    // SettingCount, so the previous count stays.
    if (rule->How == Walk::PrecisionSets && len < kPrecisionSet)
        return {true, rule->Notify};
    if (rule->First == Before::ZeroSettingCount)
        tpl.SettingCount = 0;
    else if (rule->First == Before::ZeroPlateCount)
        tpl.PlateCount = 0;

    switch (rule->How) {
    case Walk::FirstSet:
        rule->Store(tpl, *first);
        break;
    case Walk::PrecisionSets:
        // Steps ten bytes at a time whatever the size bytes say: 25 bytes give sets at 0 and 10
        // and leave 5 unread. The group of later sets is not checked.
        for (int pos = 0; len - pos >= kPrecisionSet; pos += kPrecisionSet) {
            GenericSet s;
            s.group = data[pos + kSetGroupAt];
            s.entry = data[pos + kSetEntryAt];
            s.kod = data[pos + kSetKodAt];
            s.dataType = data[pos + kSetTypeAt];
            s.size = kPrecisionSet - kSetHeader;
            s.data = data + pos + kSetHeader;
            rule->Store(tpl, s);
        }
        break;
    case Walk::AllSets:
    case Walk::SameGroup:
        // Stops at the first set whose header or data does not fit. SameGroup also stops at a set
        // of another group, so a value answer that runs into the next group stores only its own
        // sets.
        for (int pos = 0;;) {
            const auto s = ReadSet(data + pos, len - pos);
            if (!s || (rule->How == Walk::SameGroup && s->group != rule->Group))
                break;
            rule->Store(tpl, *s);
            pos += kSetHeader + s->size;
        }
        break;
    }
    return {true, rule->Notify};
}

int ApplyDeviceRecords(DeviceTemplate& tpl, const std::uint8_t* frame, int n,
                       std::vector<StoredPoint>* stored) {
    // Records start after the eight-byte header. The loop stops once fewer bytes remain than the
    // shortest record, a digital one, needs.
    int pos = kGenericHeader;
    while (n - pos >= kShortestRecord) {
        const std::uint8_t* r = frame + pos;
        const RecordKind& kind = kRecordKinds[r[0]];
        // A point byte of 0 gives -1, and the record is stepped over without storing.
        const int point = r[kRecordPointAt] >= 1 ? r[kRecordPointAt] - 1 : -1;
        switch (kind.Use) {
        case RecordUse::NotARecord:
            // An unknown kind ends the walk; what was stored before it stays.
            return 0;
        case RecordUse::NestedFrame:
            // pos is at least kGenericHeader here, so a return of 0 can only mean there was no
            // nested frame.
            return pos;
        case RecordUse::Skip:
            // moves on by its length even when the frame ends inside it; the walk then stops
            // for want of another record
            break;
        case RecordUse::Analogue:
            // An analogue record is longer than the loop's guard, so its full length is checked
            // here; a digital record needs only the guard.
            if (n - pos < kind.Length)
                return 0;
            if (point >= 0) {
                AnaloguePoint& a = tpl.Analogue[point];
                // The four bytes at byte 6 are multiplied by the point's Scale: a raw 2.5 with
                // Scale 100 stores 250.
                a.Value = ReadFloat(r + kRecordValueAt) * a.Scale;
                if (stored)
                    stored->push_back({false, point});
            }
            break;
        case RecordUse::Digital:
            if (point >= 0) {
                // Double-point values 1 and 2 become 0 and 1.
                tpl.Digital[point].State = r[kRecordValueAt] - 1;
                if (stored)
                    stored->push_back({true, point});
            }
            break;
        }
        pos += kind.Length;
    }
    return 0;
}

} // namespace lanpanel
