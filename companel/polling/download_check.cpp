/*
 * Follows each parameter or setting download from queuing to read-back and turns the result into
 * status lines and change-record rows. Expect keeps a copy of the table being written, and
 * SentLocked moves it into flight when the same frame is taken for sending. On the matching
 * confirmation rule, Confirmed builds a read-registers request and parks it. NextReadBack hands
 * parked requests out one at a time, and ReadBackAnswered compares each answer with the values
 * meant. Uploads and read-backs of the shown relay set the last-read values that become the
 * "before" of the next download.
 */
#include "companel/polling/download_check.h"

#include "common/support/appdir.h"
#include "companel/config/table_values.h"
#include "companel/link/answer.h"
#include "companel/link/baud_code.h"
#include "companel/link/crc.h"
#include "companel/link/requests.h"
#include "companel/polling/companel_state.h"
#include "companel/polling/decoders.h"
#include "companel/polling/hardware_id.h"

#include <algorithm>

namespace companel {

namespace {

// These are the confirmation rule numbers that Confirmed accepts as the relay taking a parameter
// or setting download.
constexpr int kParameterDownloadRule = 3;
constexpr int kSettingDownloadRule = 4;

// This indexes the two-entry arrays: settings at 0, parameters at 1.
int Slot(DownloadList list) {
    return list == DownloadList::Settings ? 0 : 1;
}

// Frames match only when they have the same size and identical bytes.
bool SameFrame(const Frame& a, const Frame& b) {
    return a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
}

// An empty text stands for "no value" only in a cell; in a line or a record it says so.
QString Shown(const QString& text) {
    return text.isEmpty() ? QStringLiteral("无") : text;
}

QString Matched() {
    return QStringLiteral("一致");
}

QString NotReadBack() {
    return QStringLiteral("未回读");
}

} // namespace

QString ListNameOf(DownloadList list) {
    return list == DownloadList::Settings ? SettingListName() : ParameterListName();
}

// One download from the moment it is queued until its read-back is finished.
struct DownloadCheck::Download {
    DownloadList List = DownloadList::Settings;
    Frame Request;
    // Only one of these is set, depending on which Expect overload was used, and every accessor
    // below chooses by Settings.
    std::unique_ptr<SettingTable> Settings;
    std::unique_ptr<ParameterTable> Parameters;
    std::optional<ListValues> Before; // what the relay held as far as known
    records::RelayIdentity Relay;
    QDateTime When;
    // Relay, When and Read are filled only on confirmation; Read is the read-registers request for
    // the same block.
    Frame Read;
    // The relay selection it was made under: a read-back that comes after a switch belongs to
    // the relay before, and is no base for the one now shown.
    std::uint64_t Selection = 0;

    std::size_t Count() const {
        // The count is capped at kTablePoints so loops over ListValues stay in range.
        const std::uint16_t n = Settings ? Settings->Number : Parameters->Number;
        return std::min<std::size_t>(n, kTablePoints);
    }
    std::uint16_t Start() const { return Settings ? Settings->Start : Parameters->Start; }
    std::uint16_t Meant(std::size_t i) const {
        return Settings ? Settings->RawValue[i] : Parameters->RawValue[i];
    }
    std::uint8_t Post(std::size_t i) const {
        return Settings ? Settings->Post[i] : Parameters->Post[i];
    }
    QString Text(std::size_t i, std::uint16_t value) const {
        return Shown(Settings ? SettingValueText(*Settings, i, value) : ParameterValueText(value));
    }
    QString Name(std::size_t i) const {
        return Settings ? SettingNameOf(*Settings, i) : ParameterNameOf(*Parameters, i);
    }
};

DownloadCheck::DownloadCheck() = default;
DownloadCheck::~DownloadCheck() = default;

// The table is copied as it stands now, so later edits in the window do not change what is
// checked.
void DownloadCheck::Expect(const Frame& request, const SettingTable& settings) {
    auto d = std::make_unique<Download>();
    d->List = DownloadList::Settings;
    d->Request = request;
    d->Settings = std::make_unique<SettingTable>(settings);
    ExpectDownload(std::move(d));
}

void DownloadCheck::Expect(const Frame& request, const ParameterTable& parameters) {
    auto d = std::make_unique<Download>();
    d->List = DownloadList::Parameters;
    d->Request = request;
    d->Parameters = std::make_unique<ParameterTable>(parameters);
    ExpectDownload(std::move(d));
}

void DownloadCheck::ExpectDownload(std::unique_ptr<Download> d) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Before is the last-read state at queuing time. A new download of the same list replaces any
    // earlier expectation for it.
    d->Before = lastRead_[Slot(d->List)];
    d->Selection = selection_;
    expected_[Slot(d->List)] = std::move(d);
}

std::optional<ListValues> DownloadCheck::LastRead(DownloadList list) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRead_[Slot(list)];
}

void DownloadCheck::Uploaded(DownloadList list, const std::uint16_t* values, std::size_t count) {
    // Entries past count stay kNoValue. The list's differences are cleared because the relay's
    // values are now freshly known.
    ListValues v;
    v.fill(kNoValue);
    std::copy(values, values + std::min(count, v.size()), v.begin());
    std::lock_guard<std::mutex> lock(mutex_);
    lastRead_[Slot(list)] = v;
    differing_[Slot(list)].clear();
}

void DownloadCheck::ForgetReadValues() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Bumping the counter marks every download queued before it as belonging to the earlier relay,
    // which Compare then keeps off the shown relay's state.
    ++selection_;
    for (int list = 0; list < 2; ++list) {
        lastRead_[list].reset();
        differing_[list].clear();
    }
}

void DownloadCheck::Sent(const Frame& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    SentLocked(request);
}

Frame DownloadCheck::TakeCommand(RequestSlot& slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the frame and marking it sent under one lock means WriteInProgress never sees a
    // download frame that is neither in the slot nor in flight.
    const Frame request = slot.Take();
    if (!request.empty())
        SentLocked(request);
    return request;
}

void DownloadCheck::SentLocked(const Frame& request) {
    // Any new send drops the previous in-flight download without an outcome.
    inFlight_.reset();
    // A frame that is not the expected one leaves the expectation alone: the download may
    // still be waiting in the slot behind a frame taken a moment before it was queued.
    for (auto& e : expected_) {
        if (e && SameFrame(e->Request, request)) {
            // Moving the download out leaves its expected_ entry empty.
            inFlight_ = std::move(e);
            return;
        }
    }
}

bool DownloadCheck::DownloadInFlight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inFlight_ != nullptr;
}

std::vector<CheckOutcome> DownloadCheck::Confirmed(int rule, const records::RelayIdentity& relay,
                                                   const QDateTime& when) {
    std::vector<CheckOutcome> out;
    std::lock_guard<std::mutex> lock(mutex_);
    // The download is removed whatever happens, so one confirmation settles at most one download.
    std::unique_ptr<Download> d = std::move(inFlight_);
    if (!d)
        return out;
    const int wanted =
        d->List == DownloadList::Settings ? kSettingDownloadRule : kParameterDownloadRule;
    // With a wrong rule or an empty table, the download is dropped with no lines and no rows.
    if (rule != wanted || d->Count() == 0)
        return out; // not confirmed, or nothing written
    d->Relay = relay;
    d->When = when;
    // The read-back reuses the request's address byte and covers Count registers from Start.
    d->Read = BuildReadRegisters(d->Request[0], d->Start(), static_cast<std::uint16_t>(d->Count()));
    std::unique_ptr<Download>& slot = awaiting_[Slot(d->List)];
    // A newer confirmed download of the same list replaces the one still waiting, and the older
    // one produces an unread outcome with its rows.
    if (slot)
        out.push_back(Unread(*slot, QStringLiteral("回读前%1又被下载，以后一次下载的回读为准。")
                                        .arg(ListNameOf(slot->List))));
    slot = std::move(d);
    return out;
}

void DownloadCheck::Unanswered() {
    std::lock_guard<std::mutex> lock(mutex_);
    inFlight_.reset();
}

Frame DownloadCheck::NextReadBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reading_)
        return Frame(); // one at a time
    // Settings are served before parameters when both are waiting.
    for (auto& a : awaiting_) {
        if (a) {
            reading_ = std::move(a);
            return reading_->Read;
        }
    }
    return Frame();
}

std::optional<CheckOutcome> DownloadCheck::ReadBackAnswered(const std::uint8_t* answer,
                                                            std::size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reading_)
        return std::nullopt;
    std::unique_ptr<Download> d = std::move(reading_);
    return Compare(*d, answer, UsableAnswerLength(length));
}

std::optional<CheckOutcome> DownloadCheck::ReadBackUnanswered() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reading_)
        return std::nullopt;
    std::unique_ptr<Download> d = std::move(reading_);
    return Unread(
        *d, QStringLiteral("装置未应答回读请求，无法确认%1已写入。").arg(ListNameOf(d->List)));
}

// Each expected download is cleared, but only one whose frame is still in the slot gets the "not
// sent" line, with no rows because the relay was not written.
std::vector<CheckOutcome> DownloadCheck::Abandon(const Frame& waiting) {
    std::vector<CheckOutcome> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::unique_ptr<Download>& e : expected_) {
        if (e && !waiting.empty() && SameFrame(e->Request, waiting)) {
            CheckOutcome o;
            o.List = e->List;
            o.Lines << QStringLiteral("程序关闭时%1下载尚未发出，装置未被写入。")
                           .arg(ListNameOf(e->List));
            out.push_back(std::move(o));
        }
        e.reset();
    }
    if (inFlight_) {
        // Sent, but the relay's echo was not seen: it may or may not have taken the values.
        out.push_back(Unread(
            *inFlight_,
            QStringLiteral("程序关闭时装置尚未确认%1下载。").arg(ListNameOf(inFlight_->List))));
        inFlight_.reset();
    }
    // Downloads that were confirmed but not yet read back produce unread outcomes that keep their
    // change rows.
    for (std::unique_ptr<Download>* d : {&reading_, &awaiting_[0], &awaiting_[1]}) {
        if (*d)
            out.push_back(
                Unread(**d, QStringLiteral("程序关闭时%1尚未读回。").arg(ListNameOf((*d)->List))));
        d->reset();
    }
    return out;
}

bool DownloadCheck::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reading_ || awaiting_[0] || awaiting_[1];
}

bool DownloadCheck::WriteInProgress(const RequestSlot& slot) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Frame waiting = slot.Peek();
    // This is true while anything is in flight or waiting for read-back, or while the slot still
    // holds an expected download's frame.
    if (inFlight_ || reading_ || awaiting_[0] || awaiting_[1])
        return true;
    for (const auto& e : expected_)
        if (e && !waiting.empty() && SameFrame(e->Request, waiting))
            return true;
    return false;
}

std::map<std::size_t, std::uint16_t> DownloadCheck::ReadBackDifferences(DownloadList list) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return differing_[Slot(list)];
}

std::vector<records::ChangeRow> DownloadCheck::RowsOf(const Download& d,
                                                      const std::vector<QString>& readback) const {
    std::vector<records::ChangeRow> rows;
    for (std::size_t i = 0; i < d.Count(); ++i) {
        const std::uint16_t meant = d.Meant(i);
        // Unchanged values are left out; without a value read before, every value counts.
        if (d.Before && (*d.Before)[i] == meant)
            continue;
        records::ChangeRow row;
        row.when = d.When;
        row.program = QStringLiteral("companel");
        row.relay = d.Relay;
        row.zone = ListNameOf(d.List);
        row.name = d.Name(i);
        // Without a value read before, the old value is marked as not read.
        row.old_value = d.Before ? d.Text(i, (*d.Before)[i]) : QStringLiteral("未读取");
        row.new_value = d.Text(i, meant);
        // A readback vector shorter than the count, such as the empty one from Unread, marks rows
        // as not read back.
        row.readback = i < readback.size() ? readback[i] : NotReadBack();
        rows.push_back(std::move(row));
    }
    return rows;
}

CheckOutcome DownloadCheck::Unread(const Download& d, const QString& reason) const {
    CheckOutcome o;
    o.List = d.List;
    o.Lines << QStringLiteral("回读核对未完成：") + reason;
    o.Rows = RowsOf(d, {});
    return o;
}

CheckOutcome DownloadCheck::Compare(const Download& d, const std::uint8_t* a, std::size_t length) {
    const QString list = ListNameOf(d.List);
    const std::size_t count = d.Count();
    // Only an answer that is plainly the one asked for is compared: right address and
    // function, the whole block, an intact CRC.
    QString invalid;
    // The checks run from cheap to full: address and length, then an exception reply, then
    // function, byte count and length, then CRC. For example, count 10 needs a byte count of 20
    // and at least 25 bytes.
    if (length < 5 || a[0] != d.Read[0])
        invalid = QStringLiteral("回读应答的地址或长度不对");
    else if (a[kAtFunction] == (kExceptionFlag | kFnReadRegisters))
        invalid = QStringLiteral("装置拒绝了回读请求（异常码 %1）").arg(a[2]);
    else if (a[kAtFunction] != kFnReadRegisters || a[2] != 2 * count || length < 2 * count + 5)
        invalid = QStringLiteral("回读应答不是所请求的%1").arg(list);
    else if (!CheckCrc(a, length, 2 * count + 3))
        invalid = QStringLiteral("回读应答CRC错误");
    if (!invalid.isEmpty())
        return Unread(d, invalid + QStringLiteral("，无法确认%1已写入。").arg(list));

    CheckOutcome o;
    o.List = d.List;
    ListValues read;
    read.fill(kNoValue);
    std::vector<QString> readback(count);
    // Checked and recorded all the same; only the relay shown takes what it read.
    const bool sameRelay = d.Selection == selection_;
    // For another relay, differences go into a throwaway map so the shown relay's differing_ is
    // left untouched.
    std::map<std::size_t, std::uint16_t> elsewhere;
    std::map<std::size_t, std::uint16_t>& differing =
        sameRelay ? differing_[Slot(d.List)] : elsewhere;
    differing.clear();
    int mismatches = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Decoded as an upload would place it, so the comparison is with what the list would
        // show after uploading again.
        std::uint16_t v = PostRegister(a, length, d.Post(i)).value_or(kNoValue);
        // A baud parameter is converted from code to rate, as the upload decoder does.
        if (d.Parameters && IsBaudParameter(i))
            v = BaudRateOfCode(v);
        read[i] = v;
        o.Meant[i] = d.Meant(i);
        if (v == d.Meant(i)) {
            readback[i] = Matched();
            continue;
        }
        ++mismatches;
        // differing maps each point index to the value that was meant for it.
        differing[i] = d.Meant(i);
        readback[i] = QStringLiteral("不符，读回 ") + d.Text(i, v);
        o.Lines << QStringLiteral("回读核对不符：%1 下载值 %2，读回值 %3。")
                       .arg(d.Name(i), d.Text(i, d.Meant(i)), d.Text(i, v));
    }
    // The summary line appears only when every point matched.
    if (mismatches == 0)
        o.Lines << QStringLiteral("回读核对：%1 项%2与下载值一致。").arg(count).arg(list);
    // For another relay, each line is prefixed with its address, and lastRead_ and o.Read are left
    // unchanged.
    if (!sameRelay) {
        for (QString& line : o.Lines)
            line.prepend(QStringLiteral("（地址 %1）").arg(d.Relay.address));
        o.Rows = RowsOf(d, readback);
        return o;
    }
    // Only a read-back of the shown relay becomes the new base for the next change record.
    lastRead_[Slot(d.List)] = read;
    o.Read = read;
    o.Rows = RowsOf(d, readback);
    return o;
}

// Status lines go out first, then the line list, then the rows to file; this runs without mutex_.
void DownloadCheck::Deliver(const CheckOutcome& outcome, CompanelReporter& out) {
    for (const QString& line : outcome.Lines)
        out.ReportStatus(line);
    if (!outcome.Lines.isEmpty())
        out.ReadBackChecked(outcome.Lines);
    if (!outcome.Rows.empty())
        Record(outcome.Rows, out);
}

// With no rows, WriteRows only retries rows held from earlier failures.
void DownloadCheck::RetryRecords(CompanelReporter& out) {
    Record({}, out);
}

void DownloadCheck::Record(const std::vector<records::ChangeRow>& rows, CompanelReporter& out) {
    QString error;
    const bool written = WriteRows(rows, &error);
    bool report = false;
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        // A failure is shown once until a write succeeds: fail, fail, ok, fail reports the first
        // and the fourth.
        report = !written && !failureShown_;
        failureShown_ = !written;
    }
    if (report)
        out.ReportStatus(error);
}

bool DownloadCheck::WriteRows(const std::vector<records::ChangeRow>& rows, QString* error) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    // The export folder is ensured on each write, before any file in it is opened.
    support::EnsureFolder(support::AppPath(QStringLiteral("信息导出")));
    bool ok = true;
    QString path;
    if (!rows.empty()) {
        path = ChangeRecordPath(rows.front().relay);
        // There is one ChangeRecord per file path, and it stays in the map so rows held after a
        // failed write can be retried later.
        std::unique_ptr<records::ChangeRecord>& r = records_[path];
        if (!r)
            r = std::make_unique<records::ChangeRecord>(path);
    }
    // Rows held for other relays' files go first; then this relay's, behind its own held rows.
    for (auto& [p, record] : records_) {
        if (p == path || record->HeldRows() == 0)
            continue;
        QString e;
        // Only the first error is kept, but every later retry still runs.
        if (!record->Retry(&e) && ok) {
            ok = false;
            *error = e;
        }
    }
    if (!path.isEmpty()) {
        QString e;
        if (!records_[path]->Append(rows, &e) && ok) {
            ok = false;
            *error = e;
        }
    }
    return ok;
}

records::RelayIdentity RelayIdentityOf(const CompanelState& state, std::uint8_t address) {
    records::RelayIdentity relay;
    relay.model = QStringLiteral("VKD2950");
    std::uint16_t version = 0;
    {
        std::lock_guard<std::mutex> lock(state.LiveMutex);
        version = state.DeviceVersion;
    }
    // Version and serial stay empty when unknown: a version of 0 means none has been read, and the
    // hardware ID is used only when HardwareIdShowable accepts it.
    if (version != 0)
        relay.version = VersionText(version);
    relay.address = QString::number(address);
    const HardwareId id = state.HardwareInfoCopy();
    if (HardwareIdShowable(id))
        relay.serial = HardwareIdText(id);
    return relay;
}

// The file name comes from the relay identity, so each relay gets its own change record in the
// export folder.
QString ChangeRecordPath(const records::RelayIdentity& relay) {
    return support::AppPath(QStringLiteral("信息导出")) + QLatin1Char('/') +
           records::ChangeRecordFileName(relay);
}

} // namespace companel
