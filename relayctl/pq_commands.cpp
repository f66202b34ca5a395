// relayctl pq …: one PQ4820-family relay that calls in over the network.

#include "common/spreadsheet/spreadsheet.h"
#include "lanpanel/ui/settings_workbook.h"
#include "pq_session.h"

#include <QFile>

namespace relayctl {

using namespace lanpanel;

namespace {

// Every pq command takes these options; With appends each command's own options to them.
std::vector<Option> NetOptions() {
    return {
        {QStringLiteral("listen"), QStringLiteral("PORT"), "等待装置连接的 TCP 端口（默认 1048）",
         "TCP port the relay connects to (default 1048)"},
        {QStringLiteral("relay"), QStringLiteral("IP"),
         "装置的 IP 地址，广播呼叫发往此处（默认取 网口面板.ini）",
         "the relay's IP address, where the beacon goes (default: 网口面板.ini)"},
        {QStringLiteral("beacon-port"), QStringLiteral("PORT"), "广播呼叫的 UDP 端口（默认 1032）",
         "UDP port of the beacon (default 1032)"},
        {QStringLiteral("address"), QStringLiteral("RTU"), "装置的站地址（默认取 网口面板.ini）",
         "the relay's station address (default: 网口面板.ini)"},
        {QStringLiteral("local-only"), QString(), "只在 127.0.0.1 上监听",
         "listen on 127.0.0.1 only"},
        {QStringLiteral("timeout"), QStringLiteral("S"), "每一步等待装置的秒数（默认 30）",
         "seconds to wait for the relay at each step (default 30)"},
        {QStringLiteral("poll"), QStringLiteral("MS"),
         "召唤周期毫秒数（默认与网口面板相同，10000）",
         "poll cycle in milliseconds (default lanpanel's, 10000)"},
        {QStringLiteral("dir"), QStringLiteral("DIR"), "网口面板的程序文件夹",
         "lanpanel's program folder"},
    };
}

const Option kZone{QStringLiteral("zone"), QStringLiteral("N"), "定值区号（默认 1）",
                   "settings zone (default 1)"};

// Reads the target from the options, sets lanpanel's folder as AppDir, then opens the session.
// kUsage means the options gave no target; otherwise session.Open's code is returned, and a
// non-zero code means failure.
int OpenFrom(const Parsed& p, PqSession& session) {
    PqTarget target;
    if (!ReadPqTarget(p, &target))
        return kUsage;
    ProgramDir(p, QStringLiteral("lanpanel"));
    return session.Open(target);
}

// Declared here because OpenAndRead uses it before its definition.
bool ZoneOf(const Parsed& p, int* zone);

// Opens the relay and reads the zone of --zone; kOk or the exit code, with the reason reported.
int OpenAndRead(const Parsed& p, PqSession& session, ZoneValues* held, int* zoneRead = nullptr) {
    int zone = 1;
    // The zone is checked before the relay is opened, so a bad --zone fails with kUsage without
    // waiting on the network.
    if (!ZoneOf(p, &zone))
        return kUsage;
    if (zoneRead)
        *zoneRead = zone;
    if (const int e = OpenFrom(p, session))
        return e;
    QString failure;
    if (!session.ReadZone(zone, held, &failure)) {
        Message(failure);
        return kLinkFailure;
    }
    return kOk;
}

bool ZoneOf(const Parsed& p, int* zone) {
    *zone = 1;
    return p.Number(QStringLiteral("zone"), 0, 255, zone);
}

int Values(const Command&, const Parsed& p) {
    PqSession session;
    if (const int e = OpenFrom(p, session))
        return e;
    records::SampleBatch values;
    if (!session.Values(&values)) {
        Message(T("装置没有回答总召唤", "the relay did not answer the general interrogation"));
        return kLinkFailure;
    }
    std::vector<QStringList> rows;
    for (const records::Sample& s : values) {
        // Measured values get three decimals and the others none: 230.5 prints "230.500" and a
        // status of 1 prints "1".
        const bool measured = s.kind == records::SampleKind::kMeasured;
        rows.push_back({s.channel, s.unit,
                        measured ? QStringLiteral("遥测") : QStringLiteral("遥信"),
                        QString::number(s.value, 'f', measured ? 3 : 0)});
    }
    PrintRows({QStringLiteral("通道"), QStringLiteral("单位"), QStringLiteral("类型"),
               QStringLiteral("数值")},
              rows, p.Has(QStringLiteral("json")));
    return kOk;
}

// Writes the settings as lanpanel's 另存为xls文档 does, so either program reads the file back.
bool WriteWorkbook(const QString& path, const std::vector<SettingSide>& settings,
                   const QStringList& units, QString* error) {
    // Any existing file at the path is removed before the sheet is opened on it.
    QFile::remove(path);
    CSpreadSheet sheet(path, QStringLiteral("保护定值"), false);
    sheet.StartBatch();
    bool ok = sheet.PutHeader({QStringLiteral("序号"), QStringLiteral("名称"),
                               QStringLiteral("数值"), QStringLiteral("量纲")});
    // Rows are numbered "01", "02", and so on. A setting without a value leaves its cell empty. A
    // missing unit gives an empty cell, and the loop stops at the first row that fails.
    for (std::size_t i = 0; ok && i < settings.size(); ++i)
        ok = sheet.PutRow({QString::asprintf("%02d", static_cast<int>(i) + 1), settings[i].name,
                           settings[i].value
                               ? QString::asprintf("%.3f", static_cast<double>(*settings[i].value))
                               : QString(),
                           units.value(static_cast<int>(i))});
    if (ok && sheet.WriteBack())
        return true;
    *error = sheet.LastError();
    return false;
}

int SettingsGet(const Command&, const Parsed& p) {
    PqSession session;
    ZoneValues values;
    if (const int e = OpenAndRead(p, session, &values))
        return e;
    QStringList units;
    const std::vector<SettingSide> settings = session.Core().NamedSettings(values, &units);
    // With FILE nothing is printed on stdout, and the confirmation shows only on a terminal. A
    // failed write exits 1, not 3.
    if (!p.args.isEmpty()) {
        QString error;
        if (!WriteWorkbook(p.args[0], settings, units, &error)) {
            Message(T("定值文件保存失败：%1", "cannot write the settings workbook: %1").arg(error));
            return kDiffers;
        }
        Progress(T("已写入 %1", "wrote %1").arg(p.args[0]));
        return kOk;
    }
    std::vector<QStringList> rows;
    for (std::size_t i = 0; i < settings.size(); ++i)
        rows.push_back({QString::number(i + 1), settings[i].name,
                        settings[i].value ? SettingText(*settings[i].value, settings[i].dataType,
                                                        settings[i].factor)
                                          : QString(),
                        units.value(static_cast<int>(i))});
    PrintRows({QStringLiteral("序号"), QStringLiteral("名称"), QStringLiteral("数值"),
               QStringLiteral("量纲")},
              rows, p.Has(QStringLiteral("json")));
    return kOk;
}

int SettingsPut(const Command&, const Parsed& p) {
    ZoneValues wanted;
    QString error;
    // Parse has already required exactly one argument. The workbook is read before the relay is
    // opened, and a bad file exits with kUsage.
    if (!ReadPqWorkbook(p.args[0], &wanted, &error)) {
        Message(error);
        return kUsage;
    }
    // The zone as it is, so the question lists what changes.
    PqSession session;
    ZoneValues held;
    int zone = 1;
    if (const int e = OpenAndRead(p, session, &held, &zone))
        return e;
    QString question = T("将向装置 %1 的第%2区下载定值。", "download settings to zone %2 of %1.")
                           .arg(session.Model())
                           .arg(zone);
    // The question lists each setting whose held value differs from the file's beyond
    // ui::kWorkbookSlack, one "  name: old → new" line each.
    const std::vector<SettingSide> before = session.Core().NamedSettings(held);
    const std::vector<SettingSide> after = session.Core().NamedSettings(wanted);
    for (const SettingDifference& d : CompareSettings(before, after, ui::kWorkbookSlack))
        question += QStringLiteral("\n  %1: %2 → %3").arg(d.name, d.first, d.second);
    if (!ConfirmWrite(p, question))
        return kDiffers;
    QStringList notKept;
    // Download's result is the exit code. Every setting the relay did not keep is also named on
    // stderr.
    const int result = session.Download(zone, held, wanted, &notKept);
    for (const QString& n : notKept)
        Message(T("装置未保持：%1", "not kept by the relay: %1").arg(n));
    return result;
}

int Plates(const Command&, const Parsed& p) {
    PqSession session;
    if (const int e = OpenFrom(p, session))
        return e;
    std::vector<std::pair<QString, int>> plates;
    if (!session.Plates(&plates)) {
        Message(T("装置没有回答压板的读取", "the relay did not answer the plate read"));
        return kLinkFailure;
    }
    std::vector<QStringList> rows;
    for (std::size_t i = 0; i < plates.size(); ++i)
        rows.push_back({QString::number(i + 1), plates[i].first,
                        plates[i].second == 1   ? QStringLiteral("投入")
                        : plates[i].second == 0 ? QStringLiteral("退出")
                                                : QString::number(plates[i].second)});
    PrintRows({QStringLiteral("序号"), QStringLiteral("名称"), QStringLiteral("状态")}, rows,
              p.Has(QStringLiteral("json")));
    return kOk;
}

int Compare(const Command&, const Parsed& p) {
    std::vector<SettingSide> file;
    QString error;
    // The workbook is read with ui::ReadSettingsWorkbook here, while SettingsPut reads it with
    // ReadPqWorkbook.
    if (!ui::ReadSettingsWorkbook(p.args[0], &file, &error)) {
        Message(error);
        return kUsage;
    }
    PqSession session;
    ZoneValues held;
    if (const int e = OpenAndRead(p, session, &held))
        return e;
    const auto diffs =
        CompareSettings(session.Core().NamedSettings(held), file, ui::kWorkbookSlack);
    std::vector<QStringList> rows;
    for (const SettingDifference& d : diffs)
        rows.push_back({d.name, d.first, d.second, d.note});
    PrintRows({QStringLiteral("名称"), QStringLiteral("装置"), QStringLiteral("文件"),
               QStringLiteral("说明")},
              rows, p.Has(QStringLiteral("json")));
    // Any difference exits 1, after the differences have been printed.
    return diffs.empty() ? kOk : kDiffers;
}

} // namespace

// Each entry gives words, synopsis, Chinese and English text, options, minimum and maximum
// argument counts, whether it writes, and the handler. Only "pq settings put" is marked as writing
// and takes --yes.
std::vector<Command> PqCommands() {
    const std::vector<Option> net = NetOptions();
    std::vector<Command> c;
    c.push_back({QStringLiteral("pq values"), QString(),
                 "等待装置连接并识别，总召唤后按 CSV 输出遥测和遥信。",
                 "Waits for the relay, identifies it and prints its values after a general "
                 "interrogation as CSV.",
                 With(net, {kJsonOption}), 0, 0, false, Values});
    c.push_back({QStringLiteral("pq settings get"), QStringLiteral("[FILE.xls]"),
                 "读取一个定值区并输出；给出 FILE 时写成定值工作簿。",
                 "Reads one settings zone and prints it; with FILE writes a settings workbook.",
                 With(net, {kZone, kJsonOption}), 0, 1, false, SettingsGet});
    c.push_back({QStringLiteral("pq settings put"), QStringLiteral("FILE.xls"),
                 "把定值工作簿下载到一个定值区并回读核对；装置未保持的定值逐项列出，退出码 1。",
                 "Downloads a settings workbook to one zone and reads it back; each setting the "
                 "relay did not keep is named and the exit code is 1.",
                 With(net, {kZone, kYesOption}), 1, 1, true, SettingsPut});
    c.push_back({QStringLiteral("pq plates"), QString(), "输出各压板的投退状态。",
                 "Prints the state of every plate.", With(net, {kJsonOption}), 0, 0, false,
                 Plates});
    c.push_back({QStringLiteral("pq compare"), QStringLiteral("FILE.xls"),
                 "比较一个定值区与定值工作簿；有差异时退出码 1。",
                 "Compares one settings zone with a settings workbook; exit code 1 when any "
                 "differ.",
                 With(net, {kZone, kJsonOption}), 1, 1, false, Compare});
    return c;
}

} // namespace relayctl
