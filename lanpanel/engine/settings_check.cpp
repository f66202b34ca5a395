/*
 * Compares and formats setting values and follows each settings download until it is read back and
 * recorded. Calls come in this order: DownloadSent notes what went out together with the zone's
 * last read values; WriteAnswered moves it on to awaiting a read, or drops it; ReadSent counts
 * reads and gives up after kReadTries; ValuesRead compares the values and records them. Every
 * outcome becomes change rows written through Write, which keeps one change record per file path.
 * RequestZone and ZoneArrived serve a plain one-zone read that shares the same read counting and
 * the same lastRead_ store.
 */
#include "settings_check.h"

#include "commands.h"
#include "common/support/appdir.h"
#include "common/support/gbk.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace lanpanel {

namespace {
const QString kNone = QStringLiteral("无");

// The number of decimals a factor implies: 0.01 gives 2, 0.001 gives 3, 1e-7 gives 7 clamped to 6.
// A factor of at least 1, or one not above 0 (NaN too, through the negated test), gives 2.
int Decimals(float factor) {
    if (!(factor > 0.0f) || factor >= 1.0f)
        return 2;
    const int d = static_cast<int>(std::lround(-std::log10(static_cast<double>(factor))));
    return std::clamp(d, 2, 6);
}

// Nine significant digits are enough to tell any two distinct floats apart.
QString Precise(float v) {
    return QString::number(static_cast<double>(v), 'g', 9);
}
} // namespace

// Unsigned settings match on their truncated 16-bit value. Others may differ by the largest of
// half a factor step, the slack and a few units in the last place. For example, with factor 0.01,
// 1.000 and 1.004 differ by 0.004, which is at most 0.005, so they match. NaN never matches;
// infinities match only when equal.
bool SameSetting(float a, float b, std::uint8_t dataType, float factor, float slack) {
    if (dataType == kDataUnsigned)
        return SettingAsU16(a) == SettingAsU16(b);
    if (a == b)
        return true;
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    const float step = factor > 0.0f && factor <= 1.0f ? factor / 2.0f : 0.0f;
    // What a float carries of a decimal text the user typed: a few units in its last place.
    const float carried =
        4.0f * std::numeric_limits<float>::epsilon() * std::max(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) <= std::max({step, slack, carried});
}

// Fixed decimals from the factor, e.g. 1.5 with factor 0.001 gives "1.500"; unsigned values are
// shown as whole numbers.
QString SettingText(float value, std::uint8_t dataType, float factor) {
    if (dataType == kDataUnsigned)
        return QString::number(SettingAsU16(value));
    return QString::number(static_cast<double>(value), 'f', Decimals(factor));
}

// When two values differ but print alike, both switch to nine digits so the pair shows the
// difference. For example, with factor 0.01, 1.001 and 1.002 both print "1.00".
std::pair<QString, QString> SettingTexts(float a, float b, std::uint8_t dataType, float factor) {
    QString ta = SettingText(a, dataType, factor), tb = SettingText(b, dataType, factor);
    if (ta == tb && a != b && dataType != kDataUnsigned) {
        ta = Precise(a);
        tb = Precise(b);
    }
    return {ta, tb};
}

// An old value of 0 counts any non-zero new value as a tenfold change; two zeros do not.
bool ChangedTenfold(float old, float meant) {
    const double a = std::fabs(static_cast<double>(old));
    const double b = std::fabs(static_cast<double>(meant));
    return b > 10.0 * a || a > 10.0 * b;
}

// Pairs the two lists by index, standing in an empty side where one list is shorter. The name,
// type and factor come from the first list whenever it has the entry.
std::vector<SettingDifference> CompareSettings(const std::vector<SettingSide>& first,
                                               const std::vector<SettingSide>& second,
                                               float slack) {
    std::vector<SettingDifference> out;
    const std::size_t n = std::max(first.size(), second.size());
    for (std::size_t i = 0; i < n; ++i) {
        const SettingSide none;
        const SettingSide& a = i < first.size() ? first[i] : none;
        const SettingSide& b = i < second.size() ? second[i] : none;
        const SettingSide& known = i < first.size() ? a : b;
        // Two different settings at one place (another kind of relay) are never the same.
        QString name = known.name;
        const bool renamed = !a.name.isEmpty() && !b.name.isEmpty() && a.name != b.name;
        if (renamed)
            name = QStringLiteral("%1／%2").arg(a.name, b.name);
        if (!a.value && !b.value)
            continue;
        if (a.value && b.value) {
            if (!renamed && SameSetting(*a.value, *b.value, known.dataType, known.factor, slack))
                continue;
            const auto texts = SettingTexts(*a.value, *b.value, known.dataType, known.factor);
            out.push_back({name, texts.first, texts.second, QString()});
            continue;
        }
        // Only one side has a value, so the missing side is shown as kNone.
        out.push_back({name, a.value ? SettingText(*a.value, known.dataType, known.factor) : kNone,
                       b.value ? SettingText(*b.value, known.dataType, known.factor) : kNone,
                       QString()});
    }
    return out;
}

// The default clock stamps each download with local time.
SettingsCheck::SettingsCheck(QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentDateTime(); }) {}

SettingsCheck::~SettingsCheck() {
    // Closing the program must not lose a row: what still waits is recorded as not read back.
    DeviceGone(QStringLiteral("程序关闭"));
    for (auto& [path, record] : records_)
        record->Retry(nullptr);
}

// Without a folder of its own set, records go to a folder beside the program.
QString SettingsCheck::RecordFolder() const {
    return folder_.isEmpty() ? support::AppPath(QStringLiteral("定值导出")) : folder_;
}

// Points into lastRead_; the values change at the next ValuesRead of that zone, and the pointer
// dangles after DeviceGone clears the map.
const ZoneValues* SettingsCheck::LastRead(int zone) const {
    auto it = lastRead_.find(zone);
    return it == lastRead_.end() ? nullptr : &it->second;
}

int SettingsCheck::HeldRows() const {
    int n = 0;
    for (const auto& [path, record] : records_)
        n += record->HeldRows();
    return n;
}

void SettingsCheck::DownloadSent(int zone, const DeviceTemplate& tpl) {
    // Only one download at a time is waited for: one the relay never confirmed is named, so
    // nobody takes its silence for success.
    for (auto it = checks_.begin(); it != checks_.end();) {
        if (it->state == State::AwaitingConfirmation) {
            emit Line(QStringLiteral("定值下载（第%1区）没有收到装置的确认，不做回读核对。")
                          .arg(it->zone));
            it = checks_.erase(it);
        } else {
            ++it;
        }
    }
    // A download without settings has nothing to check or record; a match over no values
    // would be claimed without having been seen.
    if (tpl.SettingCount == 0)
        return;
    Check check;
    check.zone = zone;
    check.when = clock_();
    if (identity_)
        check.relay = identity_();
    // Old values come from the zone's last read; Record uses them to skip unchanged settings and
    // to show what each one was before.
    const ZoneValues* before = LastRead(zone);
    const int count = std::min<int>(tpl.SettingCount, kListSize);
    for (int i = 0; i < count; ++i) {
        const SettingPoint& s = tpl.Setting[i];
        Sent sent;
        sent.name = support::FieldText(s.Name, kTextField);
        sent.dataType = s.DataType;
        sent.factor = s.Factor;
        // The relay receives an unsigned setting as its truncated 16-bit value.
        sent.value =
            s.DataType == kDataUnsigned ? static_cast<float>(SettingAsU16(s.Value)) : s.Value;
        if (before) {
            auto it = before->find(i + 1);
            if (it != before->end())
                sent.old = it->second;
        }
        check.sent.push_back(std::move(sent));
    }
    checks_.push_back(std::move(check));
}

// DownloadSent leaves at most one check awaiting confirmation. A refusal drops it without writing
// any change rows.
void SettingsCheck::WriteAnswered(bool positive) {
    auto it = std::find_if(checks_.begin(), checks_.end(),
                           [](const Check& c) { return c.state == State::AwaitingConfirmation; });
    if (it == checks_.end())
        return;
    if (positive) {
        it->state = State::AwaitingRead;
        return;
    }
    emit Line(
        QStringLiteral("定值下载（第%1区）被装置否定，装置没有接受下载的定值。").arg(it->zone));
    checks_.erase(it);
}

// A download's read-back comes before a plain zone request, and the oldest check awaiting a read
// comes first.
std::optional<int> SettingsCheck::ZoneWanted() const {
    for (const Check& c : checks_)
        if (c.state == State::AwaitingRead)
            return c.zone;
    if (requestedZone_ >= 0)
        return requestedZone_;
    return std::nullopt;
}

// Replaces any earlier request without answering it, and the read count starts again.
void SettingsCheck::RequestZone(int zone) {
    requestedZone_ = zone;
    requestReads_ = 0;
}

// The read that takes a check's count past kReadTries gives up on it. The check is copied before
// it is erased, because erase ends the element.
void SettingsCheck::ReadSent(int zone) {
    for (auto it = checks_.begin(); it != checks_.end();) {
        if (it->state == State::AwaitingRead && it->zone == zone && ++it->reads > kReadTries) {
            const Check check = *it;
            it = checks_.erase(it);
            GiveUp(check, QStringLiteral("装置没有回答"));
        } else {
            ++it;
        }
    }
    if (requestedZone_ == zone && ++requestReads_ > kReadTries) {
        requestedZone_ = -1;
        emit ZoneArrived(zone, {}, QStringLiteral("装置没有回答第%1区定值的读取。").arg(zone));
    }
}

void SettingsCheck::ValuesRead(int zone, const ZoneValues& values) {
    // Kept whether or not anything waits for it, so the next download of this zone knows the old
    // values.
    lastRead_[zone] = values;
    for (auto it = checks_.begin(); it != checks_.end();) {
        // A read counts only when it went out after the confirmation.
        if (it->state == State::AwaitingRead && it->zone == zone && it->reads > 0) {
            const Check check = *it;
            it = checks_.erase(it);
            Compare(check, values);
        } else {
            ++it;
        }
    }
    // A request is answered only by a read sent after it was made, as for the checks above.
    if (requestedZone_ == zone && requestReads_ > 0) {
        requestedZone_ = -1;
        emit ZoneArrived(zone, values, QString());
    }
}

void SettingsCheck::DeviceGone(const QString& why) {
    // Swapping first leaves checks_ empty while the old checks are given up, so slots reacting to
    // the emitted lines see none of them.
    std::deque<Check> checks;
    checks.swap(checks_);
    for (const Check& c : checks) {
        if (c.state == State::AwaitingRead)
            GiveUp(c, why);
        else
            emit Line(QStringLiteral("定值下载（第%1区）没有收到装置的确认（%2），不做回读核对。")
                          .arg(c.zone)
                          .arg(why));
    }
    if (requestedZone_ >= 0) {
        const int zone = requestedZone_;
        requestedZone_ = -1;
        emit ZoneArrived(zone, {}, QStringLiteral("没有读到第%1区定值（%2）。").arg(zone).arg(why));
    }
    // Values from the relay that left must not serve as old values for the next one.
    lastRead_.clear();
}

// One outcome per sent setting, by index. A setting missing from the read counts as a mismatch and
// is read back as kNone.
void SettingsCheck::Compare(const Check& check, const ZoneValues& values) {
    std::vector<QString> outcome(check.sent.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < check.sent.size(); ++i) {
        const Sent& s = check.sent[i];
        auto it = values.find(static_cast<int>(i) + 1);
        if (it != values.end() && SameSetting(s.value, it->second, s.dataType, s.factor)) {
            outcome[i] = QStringLiteral("一致");
            continue;
        }
        ++mismatches;
        QString meant = SettingText(s.value, s.dataType, s.factor), read = kNone;
        if (it != values.end())
            std::tie(meant, read) = SettingTexts(s.value, it->second, s.dataType, s.factor);
        emit Line(
            QStringLiteral("回读核对不符：%1 下载值 %2，读回值 %3。").arg(s.name, meant, read));
        outcome[i] = QStringLiteral("不符，读回 %1").arg(read);
    }
    const int n = static_cast<int>(check.sent.size());
    if (mismatches == 0)
        emit Line(
            QStringLiteral("回读核对：第%1区 %2 项定值与下载值一致。").arg(check.zone).arg(n));
    else
        emit Line(
            QStringLiteral("回读核对：第%1区 %2 项定值中有 %3 项与下载值不符，请检查装置定值。")
                .arg(check.zone)
                .arg(n)
                .arg(mismatches));
    Record(check, [&outcome](std::size_t i) { return outcome[i]; });
}

// Every row of the download is recorded as not read back.
void SettingsCheck::GiveUp(const Check& check, const QString& why) {
    emit Line(QStringLiteral("回读核对未完成（%1）：第%2区定值没有读回，装置中的定值未经核对。")
                  .arg(why)
                  .arg(check.zone));
    Record(check, [](std::size_t) { return QStringLiteral("未回读"); });
}

// When the old value is known and equal, the row is skipped; when it is unknown, the row is always
// written with an unknown old value. A download that changed nothing writes no file at all.
void SettingsCheck::Record(const Check& check,
                           const std::function<QString(std::size_t)>& readback) {
    std::vector<records::ChangeRow> rows;
    for (std::size_t i = 0; i < check.sent.size(); ++i) {
        const Sent& s = check.sent[i];
        if (s.old && SameSetting(*s.old, s.value, s.dataType, s.factor))
            continue; // unchanged
        records::ChangeRow row;
        row.when = check.when;
        row.program = QStringLiteral("lanpanel");
        row.relay = check.relay;
        row.zone = QString::number(check.zone);
        row.name = s.name;
        row.old_value = s.old ? SettingTexts(*s.old, s.value, s.dataType, s.factor).first
                              : QStringLiteral("未知");
        row.new_value = s.old ? SettingTexts(*s.old, s.value, s.dataType, s.factor).second
                              : SettingText(s.value, s.dataType, s.factor);
        row.readback = readback(i);
        rows.push_back(std::move(row));
    }
    if (!rows.empty())
        Write(QDir(RecordFolder()).filePath(records::ChangeRecordFileName(check.relay)), rows);
}

// Each path keeps its change record for the life of this object, so rows that failed to append
// stay in it. writeFailing_ is shared by all paths: the first failure is reported, and the next
// success reports that the held rows were written.
void SettingsCheck::Write(const QString& path, const std::vector<records::ChangeRow>& rows) {
    auto& record = records_[path];
    if (!record)
        record = std::make_unique<records::ChangeRecord>(path);
    support::EnsureFolder(RecordFolder());
    QString error;
    if (record->Append(rows, &error)) {
        if (writeFailing_)
            emit Line(QStringLiteral("暂存的定值修改记录已写入“%1”。").arg(path));
        writeFailing_ = false;
        return;
    }
    // Said once: the rows stay held and every later write tries them again.
    if (!writeFailing_)
        emit Line(error);
    writeFailing_ = true;
}

} // namespace lanpanel
