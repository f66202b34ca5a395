#include "device_template.h"

#include "common/support/appdir.h"
#include "common/support/gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace lanpanel {

std::unique_ptr<DeviceTemplate> DeviceTemplate::Create() {
    auto tpl = std::make_unique<DeviceTemplate>();
    std::memset(static_cast<void*>(tpl.get()), 0, sizeof(DeviceTemplate));
    tpl->RunningZone = 32;
    tpl->ViewZone = 32;
    return tpl;
}

QByteArray ExtractBetween(const QByteArray& start, const QByteArray& end, QByteArray& source) {
    const qsizetype s = source.indexOf(start);
    if (s < 0)
        return {};
    const qsizetype e = source.indexOf(end, s);
    const qsizetype textStart = s + start.size();
    if (e < textStart)
        return {};
    QByteArray text = source.mid(textStart, e - textStart);
    source = source.mid(e);
    return text;
}

QByteArray ExtractToEnd(const QByteArray& start, QByteArray& source) {
    const qsizetype s = source.indexOf(start);
    if (s < 0)
        return {};
    QByteArray text = source.mid(s + start.size());
    source.clear();
    return text;
}

int CopyField(char* field, const QByteArray& text) {
    if (text.isEmpty())
        return 2;
    if (text.size() > kMaxFieldText)
        return 1;
    std::memcpy(field, text.constData(), static_cast<std::size_t>(text.size()));
    field[text.size()] = '\0';
    return 0;
}

double ReadNumber(const QByteArray& text) {
    QByteArray t = text;
    t.replace(" ", "");
    if (t.isEmpty() || t.size() > kMaxFieldText)
        return 0.0;
    // Only the leading decimal number counts, as the platform's reader takes it; hexadecimal,
    // "inf" and "nan" are not numbers in a template.
    qsizetype i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        qsizetype j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-'))
            ++j;
        const qsizetype expStart = j;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9')
            ++j;
        if (j > expStart)
            i = j;
    }
    bool ok = false;
    const double v = t.left(i).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

namespace {

QByteArray Unquoted(QByteArray text) {
    text.replace("\"", "");
    return text;
}

// A value that is followed by another attribute ends at the next blank; the last one runs to
// the end of the entry.
QByteArray Attribute(const QByteArray& marker, QByteArray& entry) {
    QByteArray value = ExtractBetween(marker, " ", entry);
    if (value.isEmpty())
        value = ExtractToEnd(marker, entry);
    return Unquoted(value);
}

float ScaleFrom(const QByteArray& text) {
    const double v = ReadNumber(text);
    // A scale is never 0: a value that is 0, not finite, beyond single precision, or so small
    // that single precision makes it 0 (1e-50) would show every reading as 0 or infinity, so
    // it is treated like 0 and the value is shown unscaled. Negative scales are kept.
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX)
        return 1.0f;
    const float f = static_cast<float>(v);
    return f == 0.0f ? 1.0f : f;
}

// Walks the template text once. The text is consumed as the entries are read: each search for
// the next "<kind>(" starts where the last entry found (of any kind) ended, on its ")", so
// the digital entries are those after the last analogue one, and so on. Only the position
// moves; an entry is a copy of its own text, so a large file costs one pass however many
// entries it holds.
class EntryCursor {
public:
    explicit EntryCursor(const QByteArray& text) : text_(text) {}
    // The next entry of the kind, or false (the position stays) when there is none or it is
    // empty.
    bool Next(const QByteArray& start, QByteArray& entry) {
        const qsizetype s = text_.indexOf(start, pos_);
        if (s < 0)
            return false;
        const qsizetype textStart = s + start.size();
        const qsizetype e = text_.indexOf(')', s);
        if (e < textStart)
            return false;
        entry = text_.mid(textStart, e - textStart);
        pos_ = e;
        return !entry.isEmpty();
    }

private:
    const QByteArray& text_;
    qsizetype pos_ = 0;
};

} // namespace

void ParseTemplateText(DeviceTemplate& tpl, const QByteArray& whole, int* dropped) {
    QByteArray text = whole;
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    int over = 0;

    EntryCursor cursor(text);
    QByteArray entry;
    while (cursor.Next("Analogue(", entry)) {
        if (tpl.AnalogueCount >= kListSize) {
            ++over;
            continue;
        }
        AnaloguePoint& p = tpl.Analogue[tpl.AnalogueCount];
        CopyField(p.Name, Attribute("name=", entry));
        CopyField(p.Type, Attribute("type=", entry));
        p.Scale = ScaleFrom(Unquoted(ExtractToEnd("cc2=", entry)));
        ++tpl.AnalogueCount;
    }

    while (cursor.Next("Digital(", entry)) {
        if (tpl.DigitalCount >= kListSize) {
            ++over;
            continue;
        }
        QByteArray name = Unquoted(ExtractToEnd("name=", entry));
        const qsizetype measure = name.indexOf("measure");
        if (measure >= 0)
            name.truncate(measure);
        CopyField(tpl.Digital[tpl.DigitalCount].Name, name);
        ++tpl.DigitalCount;
    }

    while (cursor.Next("Relay(", entry)) {
        if (tpl.RelayCount >= kListSize) {
            ++over;
            continue;
        }
        RelayPoint& p = tpl.Relay[tpl.RelayCount];
        CopyField(p.Name, Attribute("name=", entry));
        CopyField(p.Type, Unquoted(ExtractToEnd("type=", entry)));
        ++tpl.RelayCount;
    }
    if (dropped)
        *dropped = over;
}

bool LoadTemplate(DeviceTemplate& tpl, const QString& folder, const QString& fileName,
                  const ReportFn& report) {
    const QString path = folder + QLatin1Char('/') + fileName;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (report)
            report(QStringLiteral("打开配置文件出错：\r\n") + QDir::toNativeSeparators(path) +
                   QStringLiteral("，请检查文件是否存在！"));
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();
    int dropped = 0;
    ParseTemplateText(tpl, text, &dropped);
    if (dropped > 0 && report)
        report(QStringLiteral("模板文件 %1 中有 %2 个条目超出每类 255 条的上限，已忽略。")
                   .arg(fileName)
                   .arg(dropped));
    return true;
}

bool ScanTemplates(TemplateList& list, const QString& folder, const ReportFn& report) {
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDir::Name);
    int created = 0;
    for (const QFileInfo& info : files) {
        const QByteArray name = support::ToGbk(info.fileName());
        // The name must fit its field whole: identification matches on it, so a cut name could
        // pick the wrong model.
        if (name.size() >= kTextField) {
            if (report)
                report(QStringLiteral("模板文件名过长，已跳过：") + info.fileName());
            continue;
        }
        auto tpl = DeviceTemplate::Create();
        tpl->Index = static_cast<std::int32_t>(list.size());
        std::memcpy(tpl->FileName, name.constData(), static_cast<std::size_t>(name.size()));
        DeviceTemplate& ref = *tpl;
        list.push_back(std::move(tpl));
        ++created;
        LoadTemplate(ref, folder, info.fileName(), report);
    }
    return created > 0;
}

QString TemplateFolder() {
    return support::AppPath(QStringLiteral("\\模板文件"));
}

} // namespace lanpanel
