/*
 * Runs the audit command. It reads a line-up file, visits each relay in turn through a serial
 * (vkd) or network (pq) session and compares the relay's settings with the file it should hold;
 * with --apply it downloads the differences and reads them back. Each relay becomes one or more
 * AuditRow values through AddRows. Audit then writes all rows to an .xls workbook and a PDF,
 * prints them, and turns the outcomes into the exit code. The outcome texts serve both as report
 * content and as the values Audit compares against, so both family paths must use exactly these
 * constants.
 */
#include "audit.h"

#include "common/spreadsheet/spreadsheet.h"
#include "lanpanel/ui/settings_workbook.h"
#include "pq_session.h"
#include "vkd_session.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace relayctl {

// AuditHeader and AuditCells must list the same ten columns in the same order, because the
// workbook and the printed rows pair them up.
QStringList AuditHeader() {
    return {QStringLiteral("装置"),      QStringLiteral("类别"),   QStringLiteral("端口/IP"),
            QStringLiteral("型号"),      QStringLiteral("版本"),   QStringLiteral("结果"),
            QStringLiteral("定值名称"),  QStringLiteral("装置值"), QStringLiteral("文件值"),
            QStringLiteral("下载后读回")};
}

QStringList AuditCells(const AuditRow& r) {
    return {r.relay,   r.family,  r.target,     r.model,     r.version,
            r.outcome, r.setting, r.relayValue, r.fileValue, r.readBack};
}

namespace {

// Audit classifies outcomes by comparing these strings with ==, so every path must assign these
// exact constants.
const QString kEqual = QStringLiteral("一致");
const QString kDifferent = QStringLiteral("不同");
const QString kUnreachable = QStringLiteral("无法连接");
const QString kFileError = QStringLiteral("文件错误");
const QString kApplied = QStringLiteral("已下载");
const QString kStillDifferent = QStringLiteral("下载后仍不同");

// A difference of either family: the setting, each side, and the value read back after a
// download (empty without one).
struct Diff {
    QString name, relay, file;
};

// The relay's outcome as rows: one per difference, or one saying equal / unreachable.
void AddRows(std::vector<AuditRow>* rows, AuditRow base, const std::vector<Diff>& before,
             const std::vector<Diff>* after) {
    // With no differences, the single base row carries the outcome (equal, unreachable or file
    // error).
    if (before.empty()) {
        rows->push_back(base);
        return;
    }
    for (const Diff& d : before) {
        AuditRow r = base;
        r.setting = d.name;
        r.relayValue = d.relay;
        r.fileValue = d.file;
        if (after) {
            r.readBack = d.file;
            for (const Diff& a : *after)
                if (a.name == d.name)
                    r.readBack = a.relay;
        }
        rows->push_back(r);
    }
}

// Settings come first and then parameters. Parameter names are prefixed with their list name and a
// space, so the same name in two lists stays distinct, which AddRows needs when it matches
// read-backs by name.
std::vector<Diff> VkdDiffs(const companel::PointTables& relay, const companel::PointTables& file) {
    std::vector<Diff> out;
    for (const auto& d : companel::SettingDifferences(relay.Settings, file.Settings))
        out.push_back({d.Name, d.Before, d.After});
    for (const auto& d : companel::ParameterDifferences(relay.Parameters, file.Parameters))
        out.push_back({d.List + QLatin1Char(' ') + d.Name, d.Before, d.After});
    return out;
}

// The target column shows "COM" plus the port number from the line-up.
void AuditVkd(const LineupEntry& e, const Parsed& p, std::vector<AuditRow>* rows) {
    AuditRow base{e.name, e.family, QStringLiteral("COM") + e.target, {}, {}, {}, {}, {}, {}, {}};
    ProgramDir(p.Value(QStringLiteral("vkd-dir")), QStringLiteral("companel"));
    VkdTarget target;
    bool ok = false;
    // A target that is not a number leaves ok false and is reported as unreachable without opening
    // anything.
    target.port = e.target.toInt(&ok);
    target.address = e.address;
    // The timeout is 5 seconds unless --timeout gives another value; Number is passed the bounds 1
    // and 3600, and the result is converted to milliseconds.
    int seconds = 5;
    p.Number(QStringLiteral("timeout"), 1, 3600, &seconds);
    target.timeoutMs = seconds * 1000;
    VkdSession session;
    // A bad port, a failed open or a failed settings upload each produce one 无法连接 row.
    if (!ok || session.Open(target) != kOk || !session.UploadSettings()) {
        base.outcome = kUnreachable;
        rows->push_back(base);
        return;
    }
    // Model and version come with the first poll answered after the parameters.
    records::SampleBatch poll;
    int polls = 0;
    session.NextValues(session.ValueBatches(), &poll, &polls);
    base.model = session.Model();
    base.version = session.Version();
    const auto relay = session.Tables();
    // The file tables start as a copy of the relay's, and LoadVkdFile then loads the file's
    // settings and parameters into that copy.
    auto file = std::make_unique<companel::PointTables>(*relay);
    QString error;
    if (!LoadVkdFile(e.file, *relay, &file->Settings, &file->Parameters, &error)) {
        base.outcome = kFileError;
        // The error text goes into the setting column of the single file-error row.
        base.setting = error;
        rows->push_back(base);
        return;
    }
    const std::vector<Diff> before = VkdDiffs(*relay, *file);
    // Without differences, or without --apply, only the report is made: one row per difference, or
    // one 一致 row.
    if (before.empty() || !p.Has(QStringLiteral("apply"))) {
        base.outcome = before.empty() ? kEqual : kDifferent;
        AddRows(rows, base, before, nullptr);
        return;
    }
    // Each family is checked again so that only the tables that differ are downloaded: table 0
    // when settings differ, table 1 when parameters differ.
    const bool settings = !companel::SettingDifferences(relay->Settings, file->Settings).empty();
    const bool parameters =
        !companel::ParameterDifferences(relay->Parameters, file->Parameters).empty();
    QStringList notKept;
    if (settings)
        session.Download(0, *file, p, &notKept);
    if (parameters)
        session.Download(1, *file, p, &notKept);
    // after starts as a copy of before. If a read-back fails, every difference counts as
    // remaining, the outcome is 下载后仍不同, and readBack shows the relay's old value.
    std::vector<Diff> after = before;
    if (session.UploadSettings() && session.UploadParameters())
        after = VkdDiffs(*session.Tables(), *file);
    base.outcome = after.empty() ? kApplied : kStillDifferent;
    AddRows(rows, base, before, &after);
}

std::vector<Diff> PqDiffs(const std::vector<lanpanel::SettingSide>& relay,
                          const std::vector<lanpanel::SettingSide>& file) {
    std::vector<Diff> out;
    for (const auto& d : lanpanel::CompareSettings(relay, file, lanpanel::ui::kWorkbookSlack))
        out.push_back({d.name, d.first, d.second});
    return out;
}

// The target stays as the line-up gives it. The relay and address are put into a copy of the
// parsed options so that ReadPqTarget reads them like command-line values.
void AuditPq(const LineupEntry& e, const Parsed& p, std::vector<AuditRow>* rows) {
    AuditRow base{e.name, e.family, e.target, {}, {}, {}, {}, {}, {}, {}};
    ProgramDir(p.Value(QStringLiteral("pq-dir")), QStringLiteral("lanpanel"));
    Parsed relay = p;
    relay.values.insert(QStringLiteral("relay"), e.target);
    relay.values.insert(QStringLiteral("address"), QString::number(e.address));
    PqTarget target;
    std::vector<lanpanel::SettingSide> file;
    QString error;
    // A target that cannot be built is reported as 文件错误, with the setting column left empty.
    if (!ReadPqTarget(relay, &target)) {
        base.outcome = kFileError;
        rows->push_back(base);
        return;
    }
    PqSession session;
    lanpanel::ZoneValues held;
    if (session.Open(target) != kOk || !session.ReadZone(e.zone, &held, &error)) {
        base.outcome = kUnreachable;
        rows->push_back(base);
        return;
    }
    base.model = session.Model();
    base.version = session.Version();
    if (!lanpanel::ui::ReadSettingsWorkbook(e.file, &file, &error)) {
        base.outcome = kFileError;
        base.setting = error;
        rows->push_back(base);
        return;
    }
    // The relay side is the zone just read, named by the core; the file side is the workbook's
    // list.
    const std::vector<Diff> before = PqDiffs(session.Core().NamedSettings(held), file);
    if (before.empty() || !p.Has(QStringLiteral("apply"))) {
        base.outcome = before.empty() ? kEqual : kDifferent;
        AddRows(rows, base, before, nullptr);
        return;
    }
    // Settings are keyed by one-based position: file[0] goes to key 1. Entries without a value are
    // left out, so only settings the workbook gives are sent.
    lanpanel::ZoneValues wanted;
    for (std::size_t i = 0; i < file.size(); ++i)
        if (file[i].value)
            wanted[static_cast<int>(i) + 1] = *file[i].value;
    QString question =
        T("将向装置 %1（%2）的第%3区下载定值：", "download settings to zone %3 of %1 (%2):")
            .arg(e.name, e.target)
            .arg(e.zone);
    for (const Diff& d : before)
        question += QStringLiteral("\n  %1: %2 → %3").arg(d.name, d.relay, d.file);
    std::vector<Diff> after = before;
    QStringList notKept;
    // A refusal, a download that returns kLinkFailure, or a failed zone read-back each leave after
    // equal to before. Any other download result goes on to the read-back.
    if (ConfirmWrite(p, question) &&
        session.Download(e.zone, held, wanted, &notKept) != kLinkFailure &&
        session.ReadZone(e.zone, &held, &error))
        after = PqDiffs(session.Core().NamedSettings(held), file);
    base.outcome = after.empty() ? kApplied : kStillDifferent;
    AddRows(rows, base, before, &after);
}

// The old file is removed first so the workbook is built fresh. Once a write fails, ok stays false
// and the remaining rows are not written; the sheet's LastError is then returned.
bool WriteWorkbook(const QString& path, const std::vector<AuditRow>& rows, QString* error) {
    QFile::remove(path);
    CSpreadSheet sheet(path, QStringLiteral("线路审核"), false, CSpreadSheet::Typing::TextColumns);
    sheet.StartBatch();
    bool ok = sheet.PutHeader(AuditHeader());
    for (const AuditRow& r : rows)
        ok = ok && sheet.PutRow(AuditCells(r));
    if (ok && sheet.WriteBack())
        return true;
    *error = sheet.LastError();
    return false;
}

// An unreadable line-up returns kUsage before any relay is visited.
int Audit(const Command&, const Parsed& p) {
    std::vector<LineupEntry> entries;
    QString error;
    if (!ReadLineup(p.args[0], &entries, &error)) {
        Message(error);
        return kUsage;
    }
    // Taken before the program folders become the current folder.
    const QString started =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    // --out defaults to "线路审核 " plus the start time. The path is made absolute here so later
    // folder changes do not move the reports; the .xls and .pdf extensions are added below.
    const QString out =
        QFileInfo(p.Value(QStringLiteral("out"), QStringLiteral("线路审核 ") + started))
            .absoluteFilePath();
    std::vector<AuditRow> rows;
    int n = 0;
    for (const LineupEntry& e : entries) {
        // Example line: "[2/5] name family target".
        Progress(QStringLiteral("[%1/%2] %3 %4 %5")
                     .arg(++n)
                     .arg(entries.size())
                     .arg(e.name, e.family, e.target));
        // Any family other than "vkd" takes the network path.
        if (e.family == QLatin1String("vkd"))
            AuditVkd(e, p, &rows);
        else
            AuditPq(e, p, &rows);
        // rows.back() is the current relay's row, because both audit paths push at least one row
        // on every return.
        Progress(QStringLiteral("  %1").arg(rows.back().outcome));
    }
    // A failed workbook is reported but does not stop the PDF or the printed rows.
    if (!WriteWorkbook(out + QStringLiteral(".xls"), rows, &error))
        Message(T("审核工作簿保存失败：%1", "cannot write the audit workbook: %1").arg(error));
    const QString title = T("线路审核 %1（%2 台装置）", "line-up audit %1 (%2 relays)")
                              .arg(started)
                              .arg(entries.size());
    if (!WriteAuditPdf(out + QStringLiteral(".pdf"), title, rows, &error))
        Message(error);
    std::vector<QStringList> cells;
    for (const AuditRow& r : rows)
        cells.push_back(AuditCells(r));
    PrintRows(AuditHeader(), cells, p.Has(QStringLiteral("json")));
    // Unreachable outweighs differences. 不同, 文件错误 and 下载后仍不同 all count as differences: for
    // example, one unreachable relay and one 不同 give kLinkFailure.
    bool unreachable = false, differs = false;
    for (const AuditRow& r : rows) {
        unreachable |= r.outcome == kUnreachable;
        differs |= r.outcome != kEqual && r.outcome != kApplied && r.outcome != kUnreachable;
    }
    return unreachable ? kLinkFailure : differs ? kDiffers : kOk;
}

} // namespace

std::vector<Command> AuditCommands() {
    Command c{QStringLiteral("audit"),
              QStringLiteral("LINEUP"),
              "逐台访问线路清单（INI 或 CSV）中的装置，与其应有的定值文件比较，写出一个审核工作簿"
              "（.xls）和一个 PDF；加 --apply 时下载不同的定值，回读核对并记入装置的定值修改记录。",
              "Visits every relay of a line-up file (INI or CSV), compares it with the settings "
              "file it must hold, and writes one audit workbook (.xls) and one PDF; with --apply "
              "downloads what differs, reads it back and records every change in the relay's "
              "change record.",
              {
                  {QStringLiteral("out"), QStringLiteral("BASE"),
                   "报告文件名（不含扩展名；默认“线路审核 日期 时间”）",
                   "report file name without extension (default \"线路审核 date time\")"},
                  {QStringLiteral("apply"), QString(), "下载不同的定值并回读核对",
                   "download what differs and read it back"},
                  {QStringLiteral("yes"), QString(), "--apply 时不询问", "do not ask on --apply"},
                  {QStringLiteral("json"), QString(), "以 JSON 输出各行", "print the rows as JSON"},
                  {QStringLiteral("vkd-dir"), QStringLiteral("DIR"), "串口面板的程序文件夹",
                   "companel's program folder"},
                  {QStringLiteral("pq-dir"), QStringLiteral("DIR"), "网口面板的程序文件夹",
                   "lanpanel's program folder"},
                  {QStringLiteral("listen"), QStringLiteral("PORT"),
                   "网络装置连接的 TCP 端口（默认 1048）",
                   "TCP port network relays connect to (default 1048)"},
                  {QStringLiteral("beacon-port"), QStringLiteral("PORT"),
                   "广播呼叫的 UDP 端口（默认 1032）", "UDP port of the beacon (default 1032)"},
                  {QStringLiteral("local-only"), QString(), "只在 127.0.0.1 上监听",
                   "listen on 127.0.0.1 only"},
                  {QStringLiteral("poll"), QStringLiteral("MS"), "网络装置的召唤周期毫秒数",
                   "poll cycle of network relays in milliseconds"},
                  {QStringLiteral("timeout"), QStringLiteral("S"),
                   "每台装置每一步等待的秒数（串口默认 5，网络默认 30）",
                   "seconds to wait at each step per relay (serial 5, network 30)"},
              },
              1,
              1,
              true,
              Audit};
    return {c};
}

} // namespace relayctl
