// relayctl vkd …: one VKD2950 relay on a serial line.

#include "companel/config/info_export.h"
#include "companel/config/project_file.h"
#include "companel/polling/bus_scan.h"
#include "companel/polling/decoders.h"
#include "vkd_session.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <csignal>

namespace relayctl {

using namespace companel;

namespace {

// Written from a signal handler, so it is atomic. The --watch loop reads it to stop.
std::atomic<bool> g_interrupted{false};

// Installed for SIGINT and SIGTERM only in --watch mode. Once it is set, a failed poll ends with
// kOk rather than a link failure.
void OnInterrupt(int) {
    g_interrupted = true;
}

// Options every vkd command takes, joined to each command's own options through With.
std::vector<Option> LineOptions() {
    return {
        {QStringLiteral("port"), QStringLiteral("N"), "串口号 COMN（默认取 基本配置.ini）",
         "serial port COMN (default: 基本配置.ini)"},
        {QStringLiteral("address"), QStringLiteral("A"), "装置地址 1..247（默认 1）",
         "relay address 1..247 (default 1)"},
        {QStringLiteral("timeout"), QStringLiteral("S"), "每次等待应答的秒数（默认 5）",
         "seconds to wait for each answer (default 5)"},
        {QStringLiteral("dir"), QStringLiteral("DIR"), "串口面板的程序文件夹",
         "companel's program folder"},
    };
}

// Opens the relay the options name; kOk or the exit code.
int OpenFrom(const Parsed& p, VkdSession& session, bool readParameters = true) {
    // Bad options return kUsage before any port is opened. ProgramDir gets the options before
    // Open, whose point-table lookup asks for --dir when it fails.
    VkdTarget target;
    if (!ReadVkdTarget(p, &target))
        return kUsage;
    ProgramDir(p, QStringLiteral("companel"));
    return session.Open(target, readParameters);
}

// One row per setting or parameter: 序号, 名称, 数值.
std::vector<QStringList> ListRows(const PointTables& t, int list) {
    // list 0 selects settings and any other value selects parameters. Row numbers count from 1.
    std::vector<QStringList> rows;
    if (list == 0)
        for (std::size_t i = 0; i < t.Settings.Number; ++i)
            rows.push_back({QString::number(i + 1), SettingNameOf(t.Settings, i),
                            SettingValueText(t.Settings, i, t.Settings.RawValue[i])});
    else
        for (std::size_t i = 0; i < t.Parameters.Number; ++i)
            rows.push_back({QString::number(i + 1), ParameterNameOf(t.Parameters, i),
                            ParameterValueText(t.Parameters.RawValue[i])});
    return rows;
}

QStringList ListHeader() {
    return {QStringLiteral("序号"), QStringLiteral("名称"), QStringLiteral("数值")};
}

int Values(const Command&, const Parsed& p) {
    VkdSession session;
    if (const int e = OpenFrom(p, session))
        return e;
    const bool json = p.Has(QStringLiteral("json"));
    records::SampleBatch batch;
    // seen starts at the batches counted so far, so the first NextValues waits for a poll newer
    // than any already held.
    int seen = session.ValueBatches();
    if (!session.NextValues(seen, &batch, &seen)) {
        Message(T("装置没有回答召唤", "the relay did not answer the poll"));
        return kLinkFailure;
    }
    // Measured samples are shown as 遥测 with three decimals. Every other kind is shown as 遥信 with
    // none, so 1.0 prints as 1.
    const auto kind = [](const records::Sample& s) {
        return s.kind == records::SampleKind::kMeasured ? QStringLiteral("遥测")
                                                        : QStringLiteral("遥信");
    };
    const auto value = [](const records::Sample& s) {
        return s.kind == records::SampleKind::kMeasured ? QString::number(s.value, 'f', 3)
                                                        : QString::number(s.value, 'f', 0);
    };
    // Without --watch, one table of a single batch is printed and the command ends.
    if (!p.Has(QStringLiteral("watch"))) {
        std::vector<QStringList> rows;
        for (const records::Sample& s : batch)
            rows.push_back({s.channel, s.unit, kind(s), value(s)});
        PrintRows({QStringLiteral("通道"), QStringLiteral("单位"), QStringLiteral("类型"),
                   QStringLiteral("数值")},
                  rows, json);
        return kOk;
    }
    // One row per value that changed since the last row printed for it; the first poll prints
    // every value. Ends on an interrupt, or after --count rows.
    int count = 0;
    // count stays 0 when --count is absent. The row check below never fires on 0, so the stream
    // then runs until interrupted.
    if (!p.Number(QStringLiteral("count"), 1, 1000000, &count))
        return kUsage;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // With --json one object a line, so a reader can take each row as it comes.
    const QStringList header{QStringLiteral("PC时间"), QStringLiteral("通道"),
                             QStringLiteral("单位"), QStringLiteral("类型"),
                             QStringLiteral("数值")};
    if (!json)
        Print(CsvLine(header));
    // last holds the text last printed for each channel. Changes are judged on the formatted text,
    // so 12.3451 and then 12.3452 both read 12.345 and the second is skipped.
    QMap<QString, QString> last;
    int printed = 0;
    while (!g_interrupted) {
        for (const records::Sample& s : batch) {
            const QString v = value(s);
            auto it = last.find(s.channel);
            if (it != last.end() && *it == v)
                continue;
            last[s.channel] = v;
            const QStringList row{QDateTime::fromMSecsSinceEpoch(s.pc_ms).toString(
                                      QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                  s.channel, s.unit, kind(s), v};
            if (json) {
                QJsonObject o;
                // The JSON keys are the header labels, so each object carries the same columns as
                // the CSV.
                for (int c = 0; c < header.size(); ++c)
                    o.insert(header[c], row[c]);
                Print(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
            } else {
                Print(CsvLine(row));
            }
            // The limit is checked after every printed row, so the command can end partway through
            // a batch.
            if (count > 0 && ++printed >= count)
                return kOk;
        }
        // Each call waits for a batch newer than seen and updates seen. A failure after an
        // interrupt leaves the loop and still returns kOk.
        if (!session.NextValues(seen, &batch, &seen)) {
            if (g_interrupted)
                break;
            Message(T("装置不再回答召唤", "the relay stopped answering the poll"));
            return kLinkFailure;
        }
    }
    return kOk;
}

// get [FILE]: prints the list, or writes both lists to a project file or workbook.
int ListGet(const Parsed& p, int list) {
    VkdSession session;
    if (const int e = OpenFrom(p, session))
        return e;
    const bool toFile = !p.args.isEmpty();
    if ((list == 0 || toFile) && !session.UploadSettings()) {
        Message(T("上装定值无应答", "no answer to the settings upload"));
        return kLinkFailure;
    }
    const auto tables = session.Tables();
    if (!toFile) {
        PrintRows(ListHeader(), ListRows(*tables, list), p.Has(QStringLiteral("json")));
        return kOk;
    }
    const QString path = p.args[0];
    QString error;
    bool ok = false;
    // The predicate marks settings with ValueNmuber above 0, the same test LoadVkdFile uses for
    // option cells. Any name not ending in .xls is saved as a project file.
    if (path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        ok = WriteInfoWorkbook(
            path, tables->Settings, tables->Parameters,
            [&](std::size_t i) { return tables->Settings.ValueNmuber[i] > 0; }, &error);
    else
        ok = SaveProjectFile(path, tables->Settings, tables->Parameters, &error);
    if (!ok) {
        Message(error);
        return kDiffers;
    }
    Progress(T("已写入 %1", "wrote %1").arg(path));
    return kOk;
}

// The first upload supplies the relay's current tables. wanted starts as a copy of them, and an
// .xls file changes only its own rows. p.args[0] exists because the command takes exactly one
// argument. Download uploads the chosen list again itself before writing.
int ListPut(const Parsed& p, int list) {
    VkdSession session;
    if (const int e = OpenFrom(p, session))
        return e;
    if (!session.UploadSettings()) {
        Message(T("上装定值无应答", "no answer to the settings upload"));
        return kLinkFailure;
    }
    auto wanted = session.Tables();
    QString error;
    if (!LoadVkdFile(p.args[0], *session.Tables(), &wanted->Settings, &wanted->Parameters,
                     &error)) {
        Message(error);
        return kUsage;
    }
    QStringList notKept;
    const int result = session.Download(list, *wanted, p, &notKept);
    for (const QString& n : notKept)
        Message(T("装置未保持：%1", "not kept by the relay: %1").arg(n));
    return result;
}

int Compare(const Command&, const Parsed& p) {
    VkdSession session;
    if (const int e = OpenFrom(p, session))
        return e;
    if (!session.UploadSettings()) {
        Message(T("上装定值无应答", "no answer to the settings upload"));
        return kLinkFailure;
    }
    const auto relay = session.Tables();
    // file starts as a copy of the relay's tables, so rows an .xls file lacks compare equal.
    auto file = std::make_unique<PointTables>(*relay);
    QString error;
    if (!LoadVkdFile(p.args[0], *relay, &file->Settings, &file->Parameters, &error)) {
        Message(error);
        return kUsage;
    }
    std::vector<ValueDifference> diffs = SettingDifferences(relay->Settings, file->Settings);
    const auto more = ParameterDifferences(relay->Parameters, file->Parameters);
    diffs.insert(diffs.end(), more.begin(), more.end());
    std::vector<QStringList> rows;
    // Rows give the list, the index counted from 1, the name, then the relay's value and the
    // file's value. Settings come before parameters.
    for (const ValueDifference& d : diffs)
        rows.push_back({d.List, QString::number(d.Index + 1), d.Name, d.Before, d.After});
    PrintRows({QStringLiteral("类别"), QStringLiteral("序号"), QStringLiteral("名称"),
               QStringLiteral("装置"), QStringLiteral("文件")},
              rows, p.Has(QStringLiteral("json")));
    return diffs.empty() ? kOk : kDiffers;
}

int Events(const Command&, const Parsed& p) {
    VkdSession session;
    if (const int e = OpenFrom(p, session))
        return e;
    QString text;
    if (!session.UploadEvents(&text)) {
        Message(T("上装事件记录失败", "the event log upload failed"));
        return kLinkFailure;
    }
    // Splits on LF or CRLF. JSON drops empty lines, while text output prints every line.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r?\n")));
    if (p.Has(QStringLiteral("json"))) {
        QJsonArray array;
        for (const QString& l : lines)
            if (!l.isEmpty())
                array.append(l);
        PrintJson(array);
    } else {
        for (const QString& l : lines)
            Print(l);
    }
    return kOk;
}

// A command the core queues and confirms with a status line.
int Simple(const Parsed& p, const QString& question, const std::function<bool(VkdSession&)>& ask,
           const QString& success) {
    VkdSession session;
    if (const int e = OpenFrom(p, session))
        return e;
    if (!ConfirmWrite(p, question.arg(session.Core().RelayName())))
        return kDiffers;
    const int from = session.StatusCount();
    if (!ask(session)) {
        Message(T("命令未能发出", "the command could not be sent"));
        return kLinkFailure;
    }
    QString line;
    if (!session.WaitStatus(success, from, &line)) {
        Message(T("装置没有确认", "the relay did not confirm"));
        return kLinkFailure;
    }
    Progress(line);
    return kOk;
}

// Every relay answering on the line, by the ordinary poll to each address in turn.
int ScanLine(VkdSession& session, const Parsed& p) {
    int first = kFirstSlaveAddress;
    int last = kLastSlaveAddress;
    // first must lie in the slave range, and last is read with first as its floor, so last is
    // never below first.
    if (p.Has(QStringLiteral("first")) &&
        !p.Number(QStringLiteral("first"), kFirstSlaveAddress, kLastSlaveAddress, &first))
        return kUsage;
    if (p.Has(QStringLiteral("last")) &&
        !p.Number(QStringLiteral("last"), first, kLastSlaveAddress, &last))
        return kUsage;
    const bool shown = StderrIsTerminal();
    auto scan = session.Core().ScanBus(
        [shown](const ScanProgress& at) {
            if (shown)
                Progress(T("扫描 %1/%2，找到 %3 台", "scanning %1/%2, %3 found")
                             .arg(at.probed)
                             .arg(at.total)
                             .arg(at.found.size()));
        },
        static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last));
    if (!scan) {
        Message(T("线路不可用，不能扫描", "the line cannot be used: no scan"));
        return kLinkFailure;
    }
    // A silent address costs a fraction of a second, an answering one a poll and its silence.
    const auto limit = std::chrono::seconds(30 + (last - first + 1));
    // On timeout the scan is cancelled before reporting, so it does not keep polling.
    if (!scan->WaitFinished(limit)) {
        scan->Cancel();
        Message(T("扫描未在时限内完成", "the scan did not finish in time"));
        return kLinkFailure;
    }
    const ScanProgress result = scan->Progress();
    std::vector<QStringList> rows;
    for (const FoundRelay& r : result.found)
        rows.push_back({QString::number(r.address), r.model, VersionText(r.version)});
    // Column names a script can rely on whatever the locale, as scan's own "address".
    PrintRows({QStringLiteral("address"), QStringLiteral("model"), QStringLiteral("version")}, rows,
              p.Has(QStringLiteral("json")));
    // The empty table is still printed, then the command fails with kLinkFailure.
    if (rows.empty()) {
        Message(T("线路上没有装置回答", "no relay answered on the line"));
        return kLinkFailure;
    }
    return kOk;
}

int Scan(const Command&, const Parsed& p) {
    VkdSession session;
    // Opens without waiting for the parameter upload. A scan needs only the line.
    if (const int e = OpenFrom(p, session, false))
        return e;
    if (p.Has(QStringLiteral("all")))
        return ScanLine(session, p);
    const int address = session.SearchAddress();
    // SearchAddress returns 0 when the search timed out without a result.
    if (address == 0) {
        Message(T("线路上没有装置回答寻址", "no relay answered the address search"));
        return kLinkFailure;
    }
    if (p.Has(QStringLiteral("json")))
        PrintJson(QJsonObject{{QStringLiteral("address"), address}});
    else
        Print(QString::number(address));
    return kOk;
}

} // namespace

// The flag after the argument counts is true only for the four commands that take --yes: settings
// put, params put, clock sync and reset.
std::vector<Command> VkdCommands() {
    const std::vector<Option> line = LineOptions();
    std::vector<Command> c;
    c.push_back({QStringLiteral("vkd values"), QString(),
                 "召唤一次遥测和遥信，按 CSV 输出；--watch 持续输出每个变化的值。",
                 "Polls telemetry and binary inputs once and prints them as CSV; --watch streams "
                 "one row per changed value.",
                 With(line, {kJsonOption,
                             {QStringLiteral("watch"), QString(), "持续输出变化的值",
                              "stream changed values"},
                             {QStringLiteral("count"), QStringLiteral("N"),
                              "--watch 输出 N 行后结束", "--watch ends after N rows"}}),
                 0, 0, false, Values});
    c.push_back({QStringLiteral("vkd settings get"), QStringLiteral("[FILE]"),
                 "上装定值并输出；给出 FILE（.prj 或 .xls）时写入文件。",
                 "Uploads the settings and prints them; with FILE (.prj or .xls) writes it.",
                 With(line, {kJsonOption}), 0, 1, false,
                 [](const Command&, const Parsed& p) { return ListGet(p, 0); }});
    c.push_back(
        {QStringLiteral("vkd settings put"), QStringLiteral("FILE"),
         "下载 FILE（.prj 或 .xls）中的定值并回读核对；装置未保持的定值逐项列出，退出码 1。",
         "Downloads the settings of FILE (.prj or .xls) and reads them back; each setting "
         "the relay did not keep is named and the exit code is 1.",
         With(line, {kYesOption}), 1, 1, true,
         [](const Command&, const Parsed& p) { return ListPut(p, 0); }});
    c.push_back({QStringLiteral("vkd params get"), QStringLiteral("[FILE]"),
                 "上装参数并输出；给出 FILE（.prj 或 .xls）时写入文件。",
                 "Uploads the parameters and prints them; with FILE (.prj or .xls) writes it.",
                 With(line, {kJsonOption}), 0, 1, false,
                 [](const Command&, const Parsed& p) { return ListGet(p, 1); }});
    c.push_back(
        {QStringLiteral("vkd params put"), QStringLiteral("FILE"),
         "下载 FILE（.prj 或 .xls）中的参数并回读核对；装置未保持的参数逐项列出，退出码 1。",
         "Downloads the parameters of FILE (.prj or .xls) and reads them back; each "
         "parameter the relay did not keep is named and the exit code is 1.",
         With(line, {kYesOption}), 1, 1, true,
         [](const Command&, const Parsed& p) { return ListPut(p, 1); }});
    c.push_back({QStringLiteral("vkd events"), QString(), "上装 500 条事件记录，按文本输出。",
                 "Uploads the 500 event records and prints them as text.",
                 With(line, {kJsonOption}), 0, 0, false, Events});
    c.push_back(
        {QStringLiteral("vkd clock sync"), QString(), "用本机时钟校对装置时钟。",
         "Sets the relay's clock from this computer's.", With(line, {kYesOption}), 0, 0, true,
         [](const Command&, const Parsed& p) {
             // The success text is a status prefix that Simple waits for after the command is
             // queued.
             return Simple(
                 p, T("校对 %1 的时钟。", "set the clock of %1."),
                 [](VkdSession& s) { return s.Core().SetClock(QDateTime::currentDateTime()); },
                 QStringLiteral("校时成功!"));
         }});
    c.push_back({QStringLiteral("vkd reset"), QString(), "信号复归。", "Resets the signals.",
                 With(line, {kYesOption}), 0, 0, true, [](const Command&, const Parsed& p) {
                     return Simple(
                         p, T("复归 %1 的信号。", "reset the signals of %1."),
                         [](VkdSession& s) { return s.Core().Operate(Operation::SignalReset); },
                         QStringLiteral("复归成功!"));
                 }});
    c.push_back(
        {QStringLiteral("vkd scan"), QString(),
         "在线路上寻找装置的地址；--all 逐个地址召唤，列出线路上回答的每一台装置。",
         "Searches the line for the relay's address; --all polls every address in turn "
         "and lists each relay that answers.",
         With(line, {kJsonOption,
                     {QStringLiteral("all"), QString(), "列出线路上的每一台装置",
                      "list every relay on the line"},
                     {QStringLiteral("first"), QStringLiteral("A"), "--all 从地址 A 开始（默认 1）",
                      "--all starts at address A (default 1)"},
                     {QStringLiteral("last"), QStringLiteral("B"),
                      "--all 到地址 B 为止（默认 247）", "--all ends at address B (default 247)"}}),
         0, 0, false, Scan});
    c.push_back({QStringLiteral("vkd compare"), QStringLiteral("FILE"),
                 "比较装置的定值和参数与 FILE（.prj 或 .xls）；有差异时退出码 1。",
                 "Compares the relay's settings and parameters with FILE (.prj or .xls); exit "
                 "code 1 when any differ.",
                 With(line, {kJsonOption}), 1, 1, false, Compare});
    return c;
}

} // namespace relayctl
