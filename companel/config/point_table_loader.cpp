/*
 * Reads the point-table INI profile into four tables: telemetry from [YC], signals from [YX],
 * parameters from [CS] and settings from [DZ]. Each loader zeroes its table, then makes one
 * SectionReader pass that indexes the section's keys by point and field. It then fills all 128
 * points, using the file's value where a key exists and a fixed default where it does not. Counts
 * that exceed the arrays, the screen or the download limit add a Chinese note to a shared list.
 * LoadPointTables runs the four loaders in that order and returns the notes.
 */
#include "companel/config/point_table_loader.h"

#include "common/support/appdir.h"
#include "common/support/gbk.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <vector>

namespace companel {
namespace {

// Converts a UTF-8 literal to GBK bytes, the encoding the profile's texts are stored and compared
// in; used for default names and colour names.
QByteArray Gbk(const char* utf8) {
    return support::ToGbk(QString::fromUtf8(utf8));
}

// Hands the whole kTextSize field to support::CopyGbkField, which decides how the bytes are fitted
// into it.
void CopyText(char (&field)[kTextSize], const QByteArray& bytes) {
    support::CopyGbkField(field, kTextSize, bytes);
}

// A value as a string reading into a text field gives it.
QByteArray FieldCut(const QByteArray& text) {
    // Keeps the GBK prefix that GbkPrefixLength allows within kTextSize - 1 bytes. A colour name
    // is therefore matched against the same bytes a text field would hold of it.
    return text.left(static_cast<qsizetype>(support::GbkPrefixLength(text, kTextSize - 1)));
}

// One section of the point-table INI taken in a single pass over its entries. A point's key is
// "<k>.<Field>" with k = 1..128 written in decimal without leading zeros (the only form a
// look-up of that key would match) and the field compared without case, as the profile
// compares names; option texts are "<k>.<j>.ValueDescribe" with j = 1..32. Each key lands in
// the slot of its point and field; a key of any other form belongs to no point and is not
// read, as before.
class SectionReader {
public:
    // Both vectors start as null pointers. Slots hold 128 × field-count entries. The describe
    // table is allocated, at 128 × kMaxChoices, only when describes is true, so Describe must not
    // be called on a reader built without it.
    SectionReader(const support::Profile& profile, const char* section,
                  std::initializer_list<const char*> fields, bool describes = false)
        : profile_(profile), section_(section), fieldCount_(fields.size()),
          slots_(kTablePoints * fields.size(), nullptr),
          describes_(describes ? kTablePoints * kMaxChoices : 0, nullptr) {
        // Field names are folded once with Profile::Fold, so each key then costs only byte
        // comparisons against these.
        std::vector<QByteArray> names;
        for (const char* f : fields)
            names.push_back(support::Profile::Fold(f));
        // Static, so the folded "ValueDescribe" is built once and shared by every reader.
        static const QByteArray kDescribe = support::Profile::Fold("ValueDescribe");
        const QHash<QByteArray, QByteArray>& entries = profile.Section(section_);
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            const QByteArray& key = it.key();
            qsizetype at = 0;
            std::size_t point = 0;
            // A key must begin with a point number 1..128 followed by '.'. For example, "12.Name"
            // gives point 12 with `at` on the dot; "0.Name", "012.Name" and "129.Name" are
            // skipped.
            if (!Number(key, at, kTablePoints, point) || at >= key.size() || key[at] != '.')
                continue;
            ++at;
            const QByteArrayView rest = QByteArrayView(key).sliced(at);
            bool placed = false;
            // The first field name equal to the rest of the key takes it, and `placed` ends the
            // search.
            for (std::size_t f = 0; f < names.size() && !placed; ++f) {
                if (rest == names[f]) {
                    // Keys number points from 1, slots from 0, point-major. With 11 fields,
                    // "12.CC2" (field 1) lands in slot (12 - 1) × 11 + 1 = 122.
                    slots_[(point - 1) * fieldCount_ + f] = &it.value();
                    placed = true;
                }
            }
            // This is tried only for keys that matched no field, and only on readers with
            // describes. The option number is parsed from just after the point's dot. For example,
            // "3.2.ValueDescribe" fills describes_[2 × kMaxChoices + 1].
            std::size_t choice = 0;
            if (!placed && describes && Number(key, at, kMaxChoices, choice) && at < key.size() &&
                key[at] == '.' && QByteArrayView(key).sliced(at + 1) == kDescribe)
                describes_[(point - 1) * kMaxChoices + (choice - 1)] = &it.value();
        }
    }

    // A point without the key passes an empty value to ParseInt, which then gives def. The result
    // is returned unsigned, and U16/U8 keep only the low bits: 70000 read through U16 becomes
    // 4464.
    std::uint32_t Int(std::size_t i, std::size_t field, std::int32_t def) const {
        const QByteArray* v = slots_[i * fieldCount_ + field];
        return support::Profile::ParseInt(v ? *v : QByteArray(), def);
    }
    std::uint16_t U16(std::size_t i, std::size_t field, std::int32_t def) const {
        return static_cast<std::uint16_t>(Int(i, field, def));
    }
    std::uint8_t U8(std::size_t i, std::size_t field, std::int32_t def) const {
        return static_cast<std::uint8_t>(Int(i, field, def));
    }
    // def replaces only a missing key; a key present with an empty value is copied as empty.
    void Text(char (&out)[kTextSize], std::size_t i, std::size_t field,
              const QByteArray& def) const {
        const QByteArray* v = slots_[i * fieldCount_ + field];
        CopyText(out, v ? *v : def);
    }
    // A missing key becomes an empty name, which matches no entry in ColourByName and so yields
    // DefaultColour.
    Colour Color(std::size_t i, std::size_t field) const {
        const QByteArray* v = slots_[i * fieldCount_ + field];
        return ColourByName(v ? FieldCut(*v) : QByteArray());
    }
    // `choice` is 0-based; an option without its ValueDescribe key gives an empty field.
    void Describe(char (&out)[kTextSize], std::size_t i, std::size_t choice) const {
        const QByteArray* v = describes_[i * kMaxChoices + choice];
        CopyText(out, v ? *v : QByteArray());
    }
    // The value as the file gives it, for notes that quote it.
    QByteArray Raw(std::size_t i, std::size_t field) const {
        const QByteArray* v = slots_[i * fieldCount_ + field];
        return v ? *v : QByteArray();
    }

    // Keys of the section itself ("Number", "Start", ...).
    std::uint32_t Head(const char* key, std::int32_t def) const {
        return profile_.ReadInt(section_, key, def);
    }
    QByteArray HeadRaw(const char* key) const {
        return profile_.Value(section_, key).value_or(QByteArray());
    }
    const char* Section() const { return section_.constData(); }

private:
    // Decimal 1..limit without sign or leading zeros at `at`; `at` moves past the digits.
    static bool Number(const QByteArray& key, qsizetype& at, std::size_t limit, std::size_t& n) {
        // The first digit must be 1..9, which rules out "0" and leading zeros. Checking against
        // `limit` after each digit stops a long digit run before it can overflow n; "1290" fails
        // at 129.
        if (at >= key.size() || key[at] < '1' || key[at] > '9')
            return false;
        n = 0;
        while (at < key.size() && key[at] >= '0' && key[at] <= '9') {
            n = n * 10 + static_cast<std::size_t>(key[at] - '0');
            if (n > limit)
                return false;
            ++at;
        }
        return true;
    }

    const support::Profile& profile_;
    QByteArray section_;
    std::size_t fieldCount_;
    std::vector<const QByteArray*> slots_;     // point-major, one per field
    std::vector<const QByteArray*> describes_; // point-major, one per option
};

// The file's own text of a value, for a note; the number read from it when the file has none.
QString FileText(const QByteArray& raw, std::uint32_t read) {
    return raw.isEmpty() ? QString::number(read) : support::FromGbk(raw);
}

// Number of a section, clipped to the arrays.
std::uint16_t ReadCount(const SectionReader& r, QStringList& notes) {
    // The cast to 16 bits comes before the comparison. A Number of 70000 therefore reads as 4464,
    // which is then clipped to 128 with a note quoting the file's own "70000".
    const std::uint16_t n = static_cast<std::uint16_t>(r.Head("Number", 0));
    if (n <= kTablePoints)
        return n;
    notes << QString::fromUtf8("[%1] Number=%2 超过%3，只使用前%3个点")
                 .arg(QLatin1String(r.Section()))
                 .arg(FileText(r.HeadRaw("Number"), n))
                 .arg(kTablePoints);
    return kTablePoints;
}

void LoadTelemetry(const support::Profile& p, TelemetryTable& t, QStringList& notes) {
    // The memset zeroes every field, including those the loop below never sets.
    std::memset(&t, 0, sizeof t);
    // These indices must follow the order of the field names passed to the reader; they select the
    // slot column.
    enum { Name, CC2, Type, Post, PostH, ColorBack, ColorText, CanBeClick, CheckMemery, Max, Min };
    const SectionReader r(p, "YC",
                          {"Name", "CC2", "Type", "Post", "PostH", "ColorBack", "ColorText",
                           "bCanBeClick", "bCheckMemery", "Max", "Min"});
    // AskNumber is capped at kMaxAskNumber, and the note quotes the value as written in the file.
    t.AskNumber = static_cast<std::uint16_t>(r.Head("AskNumber", 0));
    if (t.AskNumber > kMaxAskNumber) {
        notes << QString::fromUtf8("[YC] AskNumber=%1 超过%2，每次轮循只读%2个寄存器")
                     .arg(FileText(r.HeadRaw("AskNumber"), t.AskNumber))
                     .arg(kMaxAskNumber);
        t.AskNumber = kMaxAskNumber;
    }
    t.Number = ReadCount(r, notes);
    // A Number above the screen's telemetry cells is kept, not clipped; only the note records that
    // the extra points are not shown.
    if (t.Number > kTelemetryCells)
        notes << QString::fromUtf8("[YC] Number=%1 超过主界面的%2个遥测位置，多出的点不显示")
                     .arg(t.Number)
                     .arg(kTelemetryCells);
    t.TimePost = static_cast<std::uint16_t>(r.Head("TimePost", 0));
    t.VersionPost = static_cast<std::uint16_t>(r.Head("VersionPost", 0));
    t.YXPost = static_cast<std::uint16_t>(r.Head("YXPost", 0));
    const QByteArray defName = Gbk("遥测名称");
    // All 128 points get defaults, not just the first Number, so every point is in a defined
    // state.
    for (std::size_t i = 0; i < kTablePoints; ++i) {
        r.Text(t.Name[i], i, Name, defName);
        t.CC2[i] = r.U16(i, CC2, 1);
        t.Type[i] = r.U8(i, Type, 1);
        t.Post[i] = r.U8(i, Post, 0);
        t.PostH[i] = r.U8(i, PostH, 0);
        t.ColorBack[i] = r.Color(i, ColorBack);
        t.ColorText[i] = r.Color(i, ColorText);
        t.bCanBeClick[i] = static_cast<std::int32_t>(r.Int(i, CanBeClick, 0));
        t.bCheckMemery[i] = r.U16(i, CheckMemery, 0xFFFF);
        // Read as unsigned 32-bit: a negative entry becomes a very large limit.
        t.Max[i] = static_cast<float>(r.Int(i, Max, 65535));
        t.Min[i] = static_cast<float>(r.Int(i, Min, 0));
        // The live fields start empty. ShownValue is set to NeverShownValue, which no decoded
        // value equals, so the first decoded reading differs from what is shown.
        t.RawValue[i] = kNoValue;
        t.Value[i] = 0.0f;
        t.ShownValue[i] = NeverShownValue();
    }
}

void LoadSignals(const support::Profile& p, SignalTable& t, QStringList& notes) {
    std::memset(&t, 0, sizeof t);
    enum { Name, Post, ColorBack, ColorText };
    const SectionReader r(p, "YX", {"Name", "Post", "ColorBack", "ColorText"});
    t.Number = ReadCount(r, notes);
    if (t.Number > kSignalCells)
        notes << QString::fromUtf8("[YX] Number=%1 超过主界面的%2个遥信位置，多出的点不显示")
                     .arg(t.Number)
                     .arg(kSignalCells);
    const QByteArray defName = Gbk("遥信名称");
    for (std::size_t i = 0; i < kTablePoints; ++i) {
        r.Text(t.Name[i], i, Name, defName);
        t.Post[i] = r.U8(i, Post, 0);
        t.ColorBack[i] = r.Color(i, ColorBack);
        t.ColorText[i] = r.Color(i, ColorText);
        t.State[i] = 0;
        t.ShownState[i] = kNoValue;
    }
}

// Only a note: Number is left as it is, even above kMaxDownloadNumber.
void NoteDownloadLimit(const char* section, std::uint16_t number, QStringList& notes) {
    if (number > kMaxDownloadNumber)
        notes << QString::fromUtf8("[%1] Number=%2 超过%3，不能下载")
                     .arg(QLatin1String(section))
                     .arg(number)
                     .arg(kMaxDownloadNumber);
}

void LoadParameters(const support::Profile& p, ParameterTable& t, QStringList& notes) {
    std::memset(&t, 0, sizeof t); // alignment bytes and the reserved block start as zero
    enum { Name, ShowName, CC2, Post, ColorBack, ColorText };
    const SectionReader r(p, "CS", {"Name", "ShowName", "CC2", "Post", "ColorBack", "ColorText"});
    t.Start = static_cast<std::uint16_t>(r.Head("Start", 0));
    t.Number = ReadCount(r, notes);
    NoteDownloadLimit("CS", t.Number, notes);
    t.YKWayPost = static_cast<std::uint8_t>(r.Head("YKWayPost", 0));
    const QByteArray defName = Gbk("参数名称");
    for (std::size_t i = 0; i < kTablePoints; ++i) {
        r.Text(t.Name[i], i, Name, defName);
        t.ShowName[i] = r.U16(i, ShowName, 1);
        t.CC2[i] = r.U16(i, CC2, 1);
        t.Post[i] = r.U8(i, Post, 0);
        t.ColorBack[i] = r.Color(i, ColorBack);
        t.ColorText[i] = r.Color(i, ColorText);
        t.RawValue[i] = kNoValue;
    }
}

void LoadSettings(const support::Profile& p, SettingTable& t, QStringList& notes) {
    std::memset(&t, 0, sizeof t);
    // wValue is part of the file format but the live value always starts empty: not read.
    enum { Name, CC2, Max, Min, Post, ColorBack, ColorText, ValueNmuber };
    const SectionReader r(
        p, "DZ", {"Name", "CC2", "Max", "Min", "Post", "ColorBack", "ColorText", "ValueNmuber"},
        true);
    t.Start = static_cast<std::uint16_t>(r.Head("Start", 0));
    t.Number = ReadCount(r, notes);
    NoteDownloadLimit("DZ", t.Number, notes);
    const QByteArray defName = Gbk("定值名称");
    for (std::size_t i = 0; i < kTablePoints; ++i) {
        const int k = static_cast<int>(i) + 1;
        r.Text(t.Name[i], i, Name, defName);
        t.RawValue[i] = kNoValue;
        t.CC2[i] = r.U16(i, CC2, 1);
        // CC2 = 100 gives 65535 / 100 = 655.35; a CC2 of 0 is set to infinity explicitly instead
        // of being divided by.
        t.Scaled[i] = t.CC2[i] == 0 ? std::numeric_limits<float>::infinity()
                                    : 65535.0f / static_cast<float>(t.CC2[i]);
        t.Max[i] = r.U16(i, Max, 0xFFFF);
        t.Min[i] = r.U16(i, Min, 0);
        t.Post[i] = r.U8(i, Post, 0);
        t.ColorBack[i] = r.Color(i, ColorBack);
        t.ColorText[i] = r.Color(i, ColorText);
        // An option count above kMaxChoices is noted and cut. Only options below the count are
        // read; the rest stay zero from the memset.
        std::uint8_t choices = r.U8(i, ValueNmuber, 0);
        if (choices > kMaxChoices) {
            notes << QString::fromUtf8("[DZ] %1.ValueNmuber=%2 超过%3，只读取前%3个选项")
                         .arg(k)
                         .arg(FileText(r.Raw(i, ValueNmuber), choices))
                         .arg(kMaxChoices);
            choices = kMaxChoices;
        }
        t.ValueNmuber[i] = choices;
        // j runs 0-based, matching Describe, which maps j to the file's "<k>.<j+1>.ValueDescribe".
        for (std::size_t j = 0; j < choices; ++j)
            r.Describe(t.ValueDescribe[i][j], i, j);
    }
}

} // namespace

// All four members take part, Zero included.
bool operator==(const Colour& a, const Colour& b) {
    return a.R == b.R && a.G == b.G && a.B == b.B && a.Zero == b.Zero;
}

// Used as the initial ShownValue of every telemetry point so that no decoded value can equal it.
float NeverShownValue() {
    // Decoded values stay within about ±2.9e14 (a 32-bit reading); -FLT_MAX is never reached.
    return -FLT_MAX;
}

QString DefaultPointTablePath() {
    return support::AppPath(QString::fromUtf8("\\配置文件\\VKD2950.ini"));
}

Colour DefaultColour() {
    // The same value as the "棕" entry in ColourByName.
    return Colour{200, 100, 150, 0};
}

// Names are compared byte for byte in GBK with no trimming or case folding. An empty, unknown or
// cut name gives DefaultColour.
Colour ColourByName(const QByteArray& name) {
    struct Named {
        QByteArray Gbk;
        Colour Value;
    };
    static const std::vector<Named> kNames = {
        {Gbk("红"), {255, 100, 100, 0}}, {Gbk("绿"), {0, 255, 0, 0}},
        {Gbk("蓝"), {0, 0, 255, 0}},     {Gbk("棕"), {200, 100, 150, 0}},
        {Gbk("紫"), {255, 0, 255, 0}},   {Gbk("黄"), {255, 255, 0, 0}},
        {Gbk("黑"), {0, 0, 0, 0}},       {Gbk("白"), {255, 255, 255, 0}},
        {Gbk("灰"), {240, 240, 240, 0}}, {Gbk("淡"), {210, 222, 252, 0}},
    };
    for (const Named& n : kNames) {
        if (name == n.Gbk)
            return n.Value;
    }
    return DefaultColour();
}

// The order is fixed, so notes appear as YC, YX, CS, DZ. Every table is loaded even when an
// earlier one produced notes.
QStringList LoadPointTables(const support::Profile& profile, PointTables& tables) {
    QStringList notes;
    LoadTelemetry(profile, tables.Telemetry, notes);
    LoadSignals(profile, tables.Signals, notes);
    LoadParameters(profile, tables.Parameters, notes);
    LoadSettings(profile, tables.Settings, notes);
    return notes;
}

// Loads the profile from `path` and passes it to the overload above.
QStringList LoadPointTables(PointTables& tables, const QString& path) {
    return LoadPointTables(support::Profile::Load(path), tables);
}

} // namespace companel
