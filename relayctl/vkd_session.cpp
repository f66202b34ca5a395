/*
 * Runs one serial relay through a CompanelCore, which gets this session as *this and reports back
 * through it: statuses, decoded values, read-back checks, model and version. Each report is stored
 * under mutex_ by Keep, which then wakes changed_. Command methods note a count of statuses,
 * batches or read-backs, queue a core command, and WaitFor a predicate on what arrived after that
 * count, bounded by the target timeout. LoadVkdFile turns a .prj or .xls file into setting and
 * parameter tables for Download and Compare.
 */
#include "vkd_session.h"

#include "common/spreadsheet/spreadsheet.h"
#include "common/support/appdir.h"
#include "companel/config/basic_settings.h"
#include "companel/config/info_export.h"
#include "companel/config/project_file.h"

#include <QFileInfo>
#include <chrono>
#include <cmath>
#include <cstring>

namespace relayctl {

using namespace companel;

// Ports run 1 to 255 and addresses 1 to 247. The timeout is read in seconds and stored in
// milliseconds, so --timeout 5 becomes 5000. --yes is kept for the download confirmation.
bool ReadVkdTarget(const Parsed& p, VkdTarget* target) {
    int seconds = target->timeoutMs / 1000;
    if (!p.Number(QStringLiteral("port"), 1, 255, &target->port) ||
        !p.Number(QStringLiteral("address"), 1, 247, &target->address) ||
        !p.Number(QStringLiteral("timeout"), 1, 3600, &seconds))
        return false;
    target->timeoutMs = seconds * 1000;
    target->yes = p.Has(QStringLiteral("yes"));
    return true;
}

namespace {

// Rows of one sheet of an information workbook: 序号 and the value text.
bool ReadSheet(const QString& path, const QString& sheet,
               std::vector<std::pair<int, QString>>* rows, QString* error) {
    CSpreadSheet book(path, sheet, false, CSpreadSheet::Typing::TypedColumns);
    if (!book.Exists()) {
        *error =
            T("%1 中没有工作表 %2 %3", "%1 has no sheet %2 %3").arg(path, sheet, book.LastError());
        return false;
    }
    QStringList cells;
    for (int r = 2; r <= book.RowCount(); ++r) {
        if (!book.SplitRow(cells, r) || cells.size() < 3)
            continue;
        bool ok = false;
        const int n = static_cast<int>(cells[0].trimmed().toDouble(&ok));
        if (ok && n >= 1)
            rows->push_back({n, cells[2].trimmed()});
    }
    return true;
}

} // namespace

// A .prj replaces both tables from the file. An .xls starts from base and enters only rows whose
// text differs from base's own export. Rows beyond the table or with empty text are skipped. The
// first refused entry stops the load with the file, the name and the reason, and rows entered
// before it stay in the tables.
bool LoadVkdFile(const QString& path, const PointTables& base, SettingTable* settings,
                 ParameterTable* parameters, QString* error) {
    if (!QFileInfo::exists(path)) {
        *error = T("文件不存在：%1", "no such file: %1").arg(path);
        return false;
    }
    if (path.endsWith(QLatin1String(".prj"), Qt::CaseInsensitive))
        return LoadProjectFile(path, *settings, *parameters, error);
    if (!path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive)) {
        *error = T("只认 .prj 工程文件或 .xls 信息导出工作簿：%1",
                   "only .prj project files or .xls information workbooks: %1")
                     .arg(path);
        return false;
    }
    *settings = base.Settings;
    *parameters = base.Parameters;
    std::vector<std::pair<int, QString>> rows;
    if (!ReadSheet(path, QStringLiteral("定值"), &rows, error))
        return false;
    for (const auto& [n, text] : rows) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        if (i >= settings->Number || text.isEmpty())
            continue;
        // The workbook holds two decimals: a value it shows as the relay's own stays the
        // relay's, or a setting kept to three decimals would be changed by its own export.
        const bool optionCell = settings->ValueNmuber[i] > 0;
        const QString exported = ExportedSettingText(base.Settings, i, optionCell);
        bool isNumber = false, wasNumber = false;
        const double typed = text.toDouble(&isNumber), shown = exported.toDouble(&wasNumber);
        // A numeric cell within 1e-6 of the exported number counts as unchanged, so 5 against an
        // exported 5.00 is skipped. Option cells are skipped only on exactly equal text.
        if (text == exported ||
            (!optionCell && isNumber && wasNumber && std::fabs(typed - shown) < 1e-6))
            continue;
        const EntryOutcome e = EnterSetting(*settings, i, optionCell, text);
        if (!e.Refusal.isEmpty()) {
            *error = QStringLiteral("%1 %2: %3").arg(path, SettingNameOf(*settings, i), e.Refusal);
            return false;
        }
    }
    rows.clear();
    if (!ReadSheet(path, QStringLiteral("参数"), &rows, error))
        return false;
    for (const auto& [n, text] : rows) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        if (i >= parameters->Number || text.isEmpty())
            continue;
        const EntryOutcome e = EnterParameter(*parameters, i, text);
        if (!e.Refusal.isEmpty()) {
            *error =
                QStringLiteral("%1 %2: %3").arg(path, ParameterNameOf(*parameters, i), e.Refusal);
            return false;
        }
    }
    return true;
}

VkdSession::VkdSession() = default;

// The core is closed before it is destroyed, so it stops before its callbacks' target goes away.
VkdSession::~VkdSession() {
    if (core_)
        core_->Close();
    core_.reset();
}

// wait_for runs pred while holding mutex_, so predicates read the shared fields directly. It
// returns the predicate's value when the timeout passes.
template <typename Pred> bool VkdSession::WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(target_.timeoutMs), pred);
}

// A port given on the command line is written to a settings file under temp_, and the core reads
// that file instead. A missing point table returns kUsage before any core exists. before is taken
// before Start, so the parameter-upload status Open waits for cannot arrive unseen.
int VkdSession::Open(const VkdTarget& target, bool readParameters) {
    target_ = target;
    CoreOptions options;
    if (target.port > 0) {
        // The port asked for on the command line, without changing the one the program keeps.
        options.settingsPath = temp_.filePath(QStringLiteral("基本配置.ini"));
        WritePortSetting(QString::number(target.port), options.settingsPath);
    }
    const QString table = support::AppPath(QStringLiteral("配置文件/VKD2950.ini"));
    if (!QFileInfo::exists(table)) {
        Message(T("找不到点表 %1（用 --dir 指定串口面板的程序文件夹）",
                  "no point table %1 (point --dir at companel's program folder)")
                    .arg(table));
        return kUsage;
    }
    core_ = std::make_unique<CompanelCore>(*this, options);
    core_->State().LoadTables(table);
    if (target.address > 0)
        core_->SetAddress(QString::number(target.address));
    const int before = StatusCount();
    const StartOutcome start = core_->Start();
    if (!start.threadStarted || !start.portOpened) {
        Message(T("打开串口 COM%1 失败", "cannot open serial port COM%1").arg(start.portNumber));
        return kLinkFailure;
    }
    Progress(T("COM%1 已打开，地址 %2", "COM%1 open, address %2")
                 .arg(start.portNumber)
                 .arg(core_->Address()));
    if (readParameters && !WaitStatus(QStringLiteral("上装所有参数成功!"), before)) {
        Message(T("%1 在 COM%2 上无应答", "%1 does not answer on COM%2")
                    .arg(core_->RelayName())
                    .arg(start.portNumber));
        return kLinkFailure;
    }
    return kOk;
}

// from is taken before queuing. The result is true only when the upload was queued and its success
// status came after that point.
bool VkdSession::UploadSettings() {
    const int from = StatusCount();
    return core_->UploadSettings().Queued && WaitStatus(QStringLiteral("上装所有定值成功!"), from);
}

bool VkdSession::UploadParameters() {
    const int from = StatusCount();
    return core_->UploadParameters().Queued &&
           WaitStatus(QStringLiteral("上装所有参数成功!"), from);
}

// The tables are copied inside WithTables, so the caller holds a snapshot that later core updates
// do not touch.
std::unique_ptr<PointTables> VkdSession::Tables() {
    auto copy = std::make_unique<PointTables>();
    core_->State().WithTables([&](const PointTables& t) { *copy = t; });
    return copy;
}

namespace {

// Passes the core's download question to ConfirmWrite with the command-line options, which hold
// --yes. It keeps a reference, so it lives only inside Download.
class Asker : public DownloadAsker {
public:
    explicit Asker(const Parsed& options) : options_(options) {}
    bool ConfirmDownload(const DownloadQuestion& question) override {
        return ConfirmWrite(options_, question.Text());
    }

private:
    const Parsed& options_;
};

} // namespace

int VkdSession::Download(int list, const PointTables& wanted, const Parsed& options,
                         QStringList* notKept) {
    // The relay's values first: the question then names exactly what changes.
    if (!(list == 0 ? UploadSettings() : UploadParameters())) {
        Message(T("%1 无应答", "%1 does not answer").arg(core_->RelayName()));
        return kLinkFailure;
    }
    core_->State().WithTables([&](PointTables& t) {
        if (list == 0) {
            // Only raw values are copied, as many as both tables hold. Example: 120 relay settings
            // and 118 wanted copies 118, and the last two keep the uploaded values.
            const std::size_t n = std::min<std::size_t>(t.Settings.Number, wanted.Settings.Number);
            std::memcpy(t.Settings.RawValue, wanted.Settings.RawValue, n * sizeof(std::uint16_t));
        } else {
            const std::size_t n =
                std::min<std::size_t>(t.Parameters.Number, wanted.Parameters.Number);
            std::memcpy(t.Parameters.RawValue, wanted.Parameters.RawValue,
                        n * sizeof(std::uint16_t));
        }
    });
    // The count taken before queuing makes readBacks_[checks] the first read-back after this
    // download.
    std::size_t checks = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        checks = readBacks_.size();
    }
    Asker asker(options);
    const CommandOutcome outcome =
        list == 0 ? core_->DownloadSettings(&asker) : core_->DownloadParameters(&asker);
    // A download that was not queued reports UploadFirst if it has text, else Notice, and returns
    // kDiffers.
    if (!outcome.Queued) {
        const QString why = !outcome.UploadFirst.isEmpty() ? outcome.UploadFirst : outcome.Notice;
        if (!why.isEmpty())
            Message(why);
        return kDiffers;
    }
    QStringList lines;
    if (!WaitFor([&] { return readBacks_.size() > checks; })) {
        Message(T("%1 没有读回下载的值", "%1 was not read back after the download")
                    .arg(core_->RelayName()));
        return kLinkFailure;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines = readBacks_[checks];
    }
    const QString differs = QStringLiteral("回读核对不符：");
    // Every read-back line is shown. Mismatches take priority and give kDiffers, an unfinished
    // read-back gives kLinkFailure, and otherwise the result is kOk.
    for (const QString& l : lines) {
        Progress(l);
        if (l.startsWith(differs))
            notKept->append(l.mid(differs.size()));
    }
    if (!notKept->isEmpty())
        return kDiffers;
    for (const QString& l : lines)
        if (l.startsWith(QStringLiteral("回读核对未完成")))
            return kLinkFailure;
    return kOk;
}

int VkdSession::StatusCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_.size();
}

// Matches text as a prefix of statuses from index from on. The matching line is copied out only
// when line is given.
bool VkdSession::WaitStatus(const QString& text, int from, QString* line) {
    return WaitFor([&] {
        for (int i = from; i < statuses_.size(); ++i)
            if (statuses_[i].startsWith(text)) {
                if (line)
                    *line = statuses_[i];
                return true;
            }
        return false;
    });
}

// Only the latest batch is kept, so batches between after and now are skipped. index receives the
// count to pass as after on the next call.
bool VkdSession::NextValues(int after, records::SampleBatch* batch, int* index) {
    if (!WaitFor([&] { return batches_ > after; }))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    *batch = lastBatch_;
    *index = batches_;
    return true;
}

int VkdSession::ValueBatches() {
    std::lock_guard<std::mutex> lock(mutex_);
    return batches_;
}

QString VkdSession::Model() {
    std::lock_guard<std::mutex> lock(mutex_);
    return model_;
}

QString VkdSession::Version() {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

int VkdSession::SearchAddress() {
    const int from = StatusCount();
    const int polls = ValueBatches();
    core_->SearchAddress();
    const QString found = QStringLiteral("寻找地址成功，地址为：");
    int address = 0;
    // The core reports only an address other than the one in use; a search that found the
    // relay where it was polled already shows as polls answered after it.
    WaitFor([&] {
        for (int i = from; i < statuses_.size(); ++i)
            if (statuses_[i].startsWith(found)) {
                address = statuses_[i].mid(found.size()).toInt();
                return true;
            }
        // The fallback also needs the search slot to be idle and at least two polls answered since
        // the search began. On timeout the WaitFor result is ignored and address stays 0.
        if (!core_->State().SearchSlot.IsPending() && batches_ > polls + 1) {
            address = core_->Address();
            return true;
        }
        return false;
    });
    return address;
}

// Each wait ends on a new batch, the end of the upload, or a new status line. lines is moved
// forward each round, so one status line wakes the loop only once. A round without a new batch
// fails if the wait timed out or if an error status has appeared since from. Success also needs
// kEventBatches batches.
bool VkdSession::UploadEvents(QString* text) {
    EventUpload& events = core_->Events();
    const int from = StatusCount();
    int lines = from;
    core_->UploadEvents();
    // Twenty batches, each its own wait; every batch ends with a status line.
    int seen = 0;
    while (true) {
        const bool moved = WaitFor([&] {
            return events.BatchCounter() > seen || !events.Uploading() || statuses_.size() > lines;
        });
        lines = StatusCount();
        if (!events.Uploading())
            break;
        if (!moved || events.BatchCounter() == seen) {
            bool failed = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (int i = from; i < statuses_.size(); ++i)
                    failed |= statuses_[i].startsWith(QStringLiteral("通讯错误")) ||
                              statuses_[i].startsWith(QStringLiteral("上装事件记录失败"));
            }
            if (!moved || failed)
                return false;
        }
        seen = events.BatchCounter();
    }
    *text = events.Text();
    return events.BatchCounter() >= static_cast<int>(kEventBatches);
}

// Every report is stored under mutex_ and the waiters are woken after the lock is released, so
// each WaitFor re-checks its predicate against the new state.
void VkdSession::Keep(const std::function<void()>& store) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        store();
    }
    changed_.notify_all();
}

void VkdSession::ReportStatus(const QString& text) {
    Keep([&] { statuses_ << text; });
}

void VkdSession::SetModel(const QString& text) {
    Keep([&] { model_ = text; });
}

void VkdSession::SetVersion(const QString& text) {
    Keep([&] { version_ = text; });
}

// Keeps only the latest batch and a running count, and NextValues compares against that count.
void VkdSession::ValuesDecoded(const records::SampleBatch& batch) {
    Keep([&] {
        lastBatch_ = batch;
        ++batches_;
    });
}

// Each read-back is stored as its own list of lines, and Download picks its entry by index.
void VkdSession::ReadBackChecked(const QStringList& lines) {
    Keep([&] { readBacks_.push_back(lines); });
}

} // namespace relayctl
